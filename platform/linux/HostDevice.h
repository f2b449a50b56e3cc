#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "../Device.h"
#include "../posix/HostFd.h"
#include "HostTopology.h"

namespace platform {

// The driver's device on the host: takes the driver's request codes and buffer layouts and
// carries them out through the kernel's own interfaces under `root`:
//  - MSRs of the CPU the calling thread runs on: dev/cpu/<cpu>/msr, 8 bytes at the MSR number;
//  - PCI configuration (segment 0): sys/bus/pci/devices/0000:BB:DD.F/config, 4 bytes;
//  - physical memory: dev/mem, one access of exactly the requested width.
class HostDevice final : public Device {
public:
    // Opens the MSR file of every logical processor; null with `error` set (kErrorFileNotFound
    // for a missing file) when one cannot be opened. Physical memory is opened when it can be:
    // without it only the physical requests fail.
    static std::unique_ptr<HostDevice> Open(const std::filesystem::path& root, const HostTopology& topology,
                                            uint32_t& error);

    bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t& bytesReturned) override;

private:
    HostDevice(std::filesystem::path root, std::vector<HostFd> msrFiles, HostFd memory);

    const HostFd* MsrFileOfCurrentCpu() const;
    bool ReadMsr(uint32_t msr, uint64_t& value) const;
    bool WriteMsr(uint32_t msr, uint64_t value) const;
    std::filesystem::path PciConfigFile(uint32_t bus, uint32_t device, uint32_t function) const;
    bool ReadPci(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t& value) const;
    bool WritePci(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value) const;
    bool AccessPhysical(uint64_t address, int width, bool write, uint64_t& value) const;

    std::filesystem::path m_root;
    std::vector<HostFd> m_msrFiles;  // by Linux CPU; empty where the CPU is not a logical processor
    HostFd m_memory;
};

}  // namespace platform
