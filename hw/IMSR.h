#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "LowHigh.h"
#include "PciAddress.h"
#include "platform/Device.h"

// The one way the hardware layer reaches registers and physical memory.
// Read operations leave their output untouched on failure; callers start from zero.
class IMSR {
public:
    virtual ~IMSR();

    // Registers, starts and opens the driver; on failure GetErrorText() says why.
    virtual bool Open();
    virtual bool ReadMSR(int logicalProcessor, uint32_t msr, uint64_t& value) = 0;
    virtual bool WriteMSR(int logicalProcessor, uint32_t msr, LowHigh value) = 0;
    virtual bool ReadPCIConfig(int processor, const PciAddress& address, uint32_t& value) = 0;
    virtual bool ReadPCIConfig64(int processor, const PciAddress& address, uint64_t& value) = 0;
    virtual bool WritePCIConfig(int processor, const PciAddress& address, uint32_t value) = 0;
    // `buffer` receives 8 bytes of which the low `width` are the value.
    virtual bool ReadPhysical(LowHigh address, int width, uint64_t& buffer) = 0;
    virtual bool ReadMMCFG(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                           int width, uint64_t& buffer) = 0;
    virtual bool ReadMMIO(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                          int width, uint64_t& buffer) = 0;
    virtual bool WritePhysical(LowHigh address, int width, LowHigh value) = 0;
    virtual bool WriteMMCFG(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset,
                            int width, LowHigh value) = 0;
    virtual bool Unsupported() = 0;

    std::string GetErrorText() const { return m_errorText; }

protected:
    std::string m_errorText;
    std::string m_serviceName;
    std::unique_ptr<platform::Device> m_device;
};
