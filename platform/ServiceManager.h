#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Device.h"

namespace platform {

// Installs, opens and starts the kernel driver service and opens its device.
// Every call answers 0 or an operating-system error code (WinErrors.h).
class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    virtual uint32_t OpenManager() = 0;
    // kErrorServiceExists when a service of that name is registered already.
    virtual uint32_t CreateKernelService(const std::string& name, const std::string& driverPath) = 0;
    virtual uint32_t OpenExistingService(const std::string& name) = 0;
    // kErrorServiceAlreadyRunning when it runs already.
    virtual uint32_t StartService(const std::string& name) = 0;
    // Null with `error` set when the device cannot be opened.
    virtual std::unique_ptr<Device> OpenDevice(const std::string& path, uint32_t& error) = 0;
};

}  // namespace platform
