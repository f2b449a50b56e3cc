#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "../ServiceManager.h"
#include "HostTopology.h"

namespace platform {

// The driver service on the host: the kernel's MSR driver stands in for it, so there is nothing
// to register; "starting" it means finding its device files, and opening the device opens them.
class HostServiceManager final : public ServiceManager {
public:
    // `isPrivileged` tells whether the process may reach the register devices.
    HostServiceManager(std::filesystem::path root, std::shared_ptr<const HostTopology> topology,
                       std::function<bool()> isPrivileged);

    uint32_t OpenManager() override;
    uint32_t CreateKernelService(const std::string& name, const std::string& driverPath) override;
    uint32_t OpenExistingService(const std::string& name) override;
    uint32_t StartService(const std::string& name) override;
    std::unique_ptr<Device> OpenDevice(const std::string& path, uint32_t& error) override;

private:
    std::filesystem::path m_root;
    std::shared_ptr<const HostTopology> m_topology;
    std::function<bool()> m_isPrivileged;
};

}  // namespace platform
