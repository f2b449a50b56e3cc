/*
 * Declares the IMSR implementation that reaches model-specific registers, PCI configuration space
 * and physical memory through requests to a driver, along with the request codes it sends. The MSR
 * and PCI codes are taken from the shared driver table. The physical-memory codes are looked up at
 * compile time by access width and direction, so the client and any device answering it share one
 * list.
 */
#pragma once
#include <cstdint>

#include "IMSR.h"
#include "platform/DriverRequests.h"

// Request codes of the driver.
namespace DriverCode {
using platform::driver::kReadMsr;
using platform::driver::kReadPciConfig;
using platform::driver::kWriteMsr;
using platform::driver::kWritePciConfig;
// The table has a read and a write entry for each of widths 1, 2, 4 and 8, so none of these is the
// 0 that PhysicalCode gives for a missing width. For example, kReadPhysical4 is RequestCode(0x970)
// = 0x220000 | 0x25C0 = 0x2225C0.
inline constexpr uint32_t kReadPhysical1 = platform::driver::PhysicalCode(1, false);
inline constexpr uint32_t kReadPhysical2 = platform::driver::PhysicalCode(2, false);
inline constexpr uint32_t kReadPhysical4 = platform::driver::PhysicalCode(4, false);
inline constexpr uint32_t kReadPhysical8 = platform::driver::PhysicalCode(8, false);
inline constexpr uint32_t kWritePhysical1 = platform::driver::PhysicalCode(1, true);
inline constexpr uint32_t kWritePhysical2 = platform::driver::PhysicalCode(2, true);
inline constexpr uint32_t kWritePhysical4 = platform::driver::PhysicalCode(4, true);
inline constexpr uint32_t kWritePhysical8 = platform::driver::PhysicalCode(8, true);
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
