#pragma once
#include <cstdint>

#include "IMSR.h"

// Request codes of the driver: device type 0x22, buffered, any access.
namespace DriverCode {
constexpr uint32_t Make(uint32_t function) { return (0x22u << 16) | (function << 2); }
inline constexpr uint32_t kReadMsr = Make(0x905);
inline constexpr uint32_t kWriteMsr = Make(0x906);
inline constexpr uint32_t kReadPciConfig = Make(0x910);
inline constexpr uint32_t kWritePciConfig = Make(0x911);
inline constexpr uint32_t kReadPhysical4 = Make(0x970);
inline constexpr uint32_t kWritePhysical4 = Make(0x971);
inline constexpr uint32_t kReadPhysical8 = Make(0x972);
inline constexpr uint32_t kWritePhysical8 = Make(0x973);
inline constexpr uint32_t kReadPhysical2 = Make(0x974);
inline constexpr uint32_t kWritePhysical2 = Make(0x975);
inline constexpr uint32_t kReadPhysical1 = Make(0x976);
inline constexpr uint32_t kWritePhysical1 = Make(0x977);
}  // namespace DriverCode

// The driver client: every operation is one request to the driver's device.
class WindowsMSR final : public IMSR {
public:
    bool Open() override;
    bool ReadMSR(int logicalProcessor, uint32_t msr, uint64_t& value) override;
    bool WriteMSR(int logicalProcessor, uint32_t msr, LowHigh value) override;
    bool ReadPCIConfig(int processor, const PciAddress& address, uint32_t& value) override;
    bool ReadPCIConfig64(int processor, const PciAddress& address, uint64_t& value) override;
    bool WritePCIConfig(int processor, const PciAddress& address, uint32_t value) override;
    bool ReadPhysical(LowHigh address, int width, uint64_t& buffer) override;
    bool ReadMMCFG(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, int width,
                   uint64_t& buffer) override;
    bool ReadMMIO(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, int width,
                  uint64_t& buffer) override;
    bool WritePhysical(LowHigh address, int width, LowHigh value) override;
    bool WriteMMCFG(LowHigh base, uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, int width,
                    LowHigh value) override;
    bool Unsupported() override;

private:
    bool Request(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t& returned);
};

// The process's driver client; the caller owns it.
std::unique_ptr<IMSR> CreateWindowsMSR();
