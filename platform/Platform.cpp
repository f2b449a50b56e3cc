/*
 * Holds the process-wide Platform behind a mutex. Current() builds the host platform the first
 * time it runs without a prior Install(), and Install() replaces whatever is there.
 */
#include "Platform.h"

#include <mutex>

#include "linux/HostPlatform.h"

namespace platform {

namespace {
std::mutex g_installMutex;
Platform g_platform;
bool g_installed = false;
}  // namespace

Platform& Current()
{
    std::lock_guard lock(g_installMutex);
    if (!g_installed) {
        g_platform = MakeHostPlatform();
        g_installed = true;
    }
    return g_platform;
}

void Install(Platform platform)
{
    std::lock_guard lock(g_installMutex);
    g_platform = std::move(platform);
    g_installed = true;
}

}  // namespace platform
