/*
 * Implements the driver client over a kernel driver reached through the platform's service
 * manager. Open creates or reuses the driver service, starts it and opens its device, and stores a
 * message in m_errorText at the first step that fails. Each later operation packs its arguments in
 * native byte order into a buffer and sends one IoControl request through Request, which fails
 * when no device is open. MSR reads and writes first pin the calling thread to the target logical
 * processor. Configuration-window and MMIO reads become physical-memory reads at a computed
 * address.
 */
#include "WindowsMSR.h"

#include <cstring>

#include "LogicalProcessors.h"
#include "platform/Platform.h"
#include "platform/WinErrors.h"
#include "platform/posix/ExecutablePath.h"

namespace {

constexpr const char* kServiceName = "Probix64";

void Put32(uint8_t* at, uint32_t v)
{
    // memcpy writes into the byte arrays without assuming they are aligned.
    std::memcpy(at, &v, 4);
}

void Put64(uint8_t* at, uint64_t v)
{
    std::memcpy(at, &v, 8);
}

LowHigh ConfigWindowAddress(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset)
{
    // Bus, device and function go to bits 20, 15 and 12 of the low word, and the high word passes
    // through. Base 0, bus 1, device 5, function 0 and offset 0x90 give 0x128090.
    return {base.low | (bus << 20) | (device << 15) | (function << 12) | offset, base.high};
}

}  // namespace

std::unique_ptr<IMSR> CreateWindowsMSR()
{
    return std::make_unique<WindowsMSR>();
}

bool WindowsMSR::Open()
{
    m_serviceName = kServiceName;
    const std::string driverFile = m_serviceName + ".sys";
    const std::string devicePath = "\\\\.\\" + m_serviceName;
    // The driver file is expected in the executable's directory.
    const std::string driverPath = (platform::ExecutableDirectory() / driverFile).string();

    platform::ServiceManager& services = *platform::Current().services;
    // Any nonzero code means failure, and access denied gets its own message.
    if (uint32_t e = services.OpenManager()) {
        m_errorText = e == platform::kErrorAccessDenied ? "Access denied to service control manager."
                                                        : "Unable to open the service control manager.";
        return false;
    }
    // An existing service is opened instead; any other creation error fails.
    if (uint32_t e = services.CreateKernelService(m_serviceName, driverPath)) {
        if (e != platform::kErrorServiceExists) {
            m_errorText = "Unable to create MSR service.";
            return false;
        }
        if (services.OpenExistingService(m_serviceName)) {
            m_errorText = "Could not open the existing MSR service.";
            return false;
        }
    }
    // A service that is already running counts as started.
    if (uint32_t e = services.StartService(m_serviceName); e && e != platform::kErrorServiceAlreadyRunning) {
        m_errorText = e == platform::kErrorFileNotFound       ? "MSR driver was not found."
                      : e == platform::kErrorInvalidImageHash ? "MSR driver not signed."
                                                              : "MSR driver failed to start.";
        return false;
    }
    uint32_t error = 0;
    m_device = services.OpenDevice(devicePath, error);
    if (!m_device) {
        m_errorText = error == platform::kErrorFileNotFound ? "MSR file not found." : "Could not create MSR file.";
        return false;
    }
    return true;
}

bool WindowsMSR::Request(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                         uint32_t& returned)
{
    returned = 0;
    // With no open device, this returns false without sending anything.
    return m_device && m_device->IoControl(code, in, inSize, out, outSize, returned);
}

bool WindowsMSR::ReadMSR(int logicalProcessor, uint32_t msr, uint64_t& value)
{
    // The pin object lives until return, so it spans the whole request.
    ScopedPin pin(logicalProcessor);
    // Unpinned, the request would read whichever processor the thread happens to be on.
    if (!pin.Pinned())
        return false;
    uint8_t in[4];
    Put32(in, msr);
    uint8_t out[8];
    uint32_t returned = 0;
    // Exactly 8 returned bytes are required; on failure, value is left untouched.
    if (!Request(DriverCode::kReadMsr, in, sizeof in, out, sizeof out, returned) || returned != 8)
        return false;
    std::memcpy(&value, out, 8);
    return true;
}

bool WindowsMSR::WriteMSR(int logicalProcessor, uint32_t msr, LowHigh value)
{
    ScopedPin pin(logicalProcessor);
    if (!pin.Pinned())
        return false;
    // The request holds the MSR number, then the low word, then the high word, at byte offsets 0,
    // 4 and 8.
    uint8_t in[12];
    Put32(in, msr);
    Put32(in + 4, value.low);
    Put32(in + 8, value.high);
    uint32_t returned = 0;
    return Request(DriverCode::kWriteMsr, in, sizeof in, nullptr, 0, returned);
}

bool WindowsMSR::ReadPCIConfig(int, const PciAddress& address, uint32_t& value)
{
    // The socket argument is not sent; the request carries only the four address words.
    const uint32_t in[4] = {address.bus, address.device, address.function, address.offset};
    uint32_t out = 0;
    uint32_t returned = 0;
    if (!Request(DriverCode::kReadPciConfig, in, sizeof in, &out, sizeof out, returned) || returned != 4)
        return false;
    value = out;
    return true;
}

bool WindowsMSR::ReadPCIConfig64(int, const PciAddress& address, uint64_t&)
{
    // The driver has no 64-bit configuration read: the call sends its 32-bit read request and
    // reports failure whatever comes back.
    const uint32_t in[4] = {address.bus, address.device, address.function, address.offset};
    uint64_t out = 0;
    uint32_t returned = 0;
    Request(DriverCode::kReadPciConfig, in, sizeof in, &out, sizeof out, returned);
    return false;
}

bool WindowsMSR::WritePCIConfig(int, const PciAddress& address, uint32_t value)
{
    const uint32_t in[5] = {address.bus, address.device, address.function, address.offset, value};
    uint32_t returned = 0;
    // Success needs the request to succeed with zero bytes returned.
    return Request(DriverCode::kWritePciConfig, in, sizeof in, nullptr, 0, returned) && returned == 0;
}

bool WindowsMSR::ReadPhysical(LowHigh address, int width, uint64_t& buffer)
{
    // A width with no request code returns false without a request.
    const uint32_t code = platform::driver::PhysicalCode(width, false);
    if (!code)
        return false;
    uint8_t in[8];
    Put64(in, address.Value());
    uint8_t out[8];
    uint32_t returned = 0;
    // Every width asks for 8 bytes back and requires all 8.
    if (!Request(code, in, sizeof in, out, sizeof out, returned) || returned != 8)
        return false;
    std::memcpy(&buffer, out, 8);
    return true;
}

bool WindowsMSR::ReadMMCFG(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                           int width, uint64_t& buffer)
{
    return ReadPhysical(ConfigWindowAddress(base, bus, device, function, offset), width, buffer);
}

bool WindowsMSR::ReadMMIO(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                          int width, uint64_t& buffer)
{
    // Uncore passes bus, device and function 0, so the address is base | offset.
    return ReadMMCFG(base, bus, device, function, offset, width, buffer);
}

bool WindowsMSR::WritePhysical(LowHigh address, int width, LowHigh value)
{
    const uint32_t code = platform::driver::PhysicalCode(width, true);
    if (!code)
        return false;
    uint8_t in[16];
    Put64(in, address.Value());
    // The request holds an 8-byte address and then a 4-byte value (12 bytes) or, for width 8, an
    // 8-byte value (16 bytes).
    uint32_t inSize = 12;
    if (width == 8) {
        Put64(in + 8, value.Value());
        inSize = 16;
    } else {
        Put32(in + 8, value.low);
    }
    uint32_t returned = 0;
    return Request(code, in, inSize, nullptr, 0, returned) && returned == 0;
}

bool WindowsMSR::WriteMMCFG(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                            int width, LowHigh value)
{
    return WritePhysical(ConfigWindowAddress(base, bus, device, function, offset), width, value);
}

bool WindowsMSR::Unsupported()
{
    // Returns false without sending a request.
    return false;
}
