/*
 * Serves the service-manager interface on the host without registering anything. Creating reports
 * that the service exists, opening an existing service always succeeds, starting only looks for
 * MSR device files, and opening the device hands the shared topology to HostDevice.Open.
 */
#include "HostServiceManager.h"

#include "../WinErrors.h"
#include "HostDevice.h"

namespace platform {

HostServiceManager::HostServiceManager(std::filesystem::path root, std::shared_ptr<const HostTopology> topology,
                                       std::function<bool()> isPrivileged)
    : m_root(std::move(root)), m_topology(std::move(topology)), m_isPrivileged(std::move(isPrivileged))
{
}

uint32_t HostServiceManager::OpenManager()
{
    // The check runs on every call, so privilege is judged when the manager is opened.
    return m_isPrivileged() ? kErrorSuccess : kErrorAccessDenied;
}

uint32_t HostServiceManager::CreateKernelService(const std::string&, const std::string&)
{
    return kErrorServiceExists;
}

uint32_t HostServiceManager::OpenExistingService(const std::string&)
{
    return kErrorSuccess;
}

uint32_t HostServiceManager::StartService(const std::string&)
{
    // Running when the MSR driver has made any of its device files.
    std::error_code ec;
    // An error while listing or probing ends the search and reports file-not-found.
    for (std::filesystem::directory_iterator it(m_root / "dev/cpu", ec), end; !ec && it != end; it.increment(ec))
        if (std::filesystem::exists(it->path() / "msr", ec))
            return kErrorServiceAlreadyRunning;
    return kErrorFileNotFound;
}

std::unique_ptr<Device> HostServiceManager::OpenDevice(const std::string&, uint32_t& error)
{
    if (!m_topology) {
        error = kErrorGenFailure;
        return nullptr;
    }
    return HostDevice::Open(m_root, *m_topology, error);
}

}  // namespace platform
