#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A stand-in for the host's system files under a temporary folder, removed at the end:
// sysfs CPU topology, MSR device files, PCI configuration files and physical memory.
class HostFixtureTree {
public:
    HostFixtureTree();
    ~HostFixtureTree();
    HostFixtureTree(const HostFixtureTree&) = delete;
    HostFixtureTree& operator=(const HostFixtureTree&) = delete;

    const std::filesystem::path& Root() const { return m_root; }

    // One core: writes the topology files of each of its CPUs. Online CPUs are set apart.
    void AddCore(long package, long coreId, const std::vector<int>& cpus);
    void SetOnline(const std::string& cpuList);
    void WriteText(const std::string& relative, const std::string& text);

    // dev/cpu/<cpu>/msr, empty until written.
    void AddMsrFile(int cpu);
    std::string MsrFile(int cpu) const;
    // sys/bus/pci/devices/0000:BB:DD.F/config of `size` zero bytes.
    std::string AddPciFunction(uint32_t bus, uint32_t device, uint32_t function, uint64_t size = 256);
    // dev/mem of `size` bytes (sparse).
    void AddPhysicalMemory(uint64_t size);

    // Little-endian values of `width` bytes at a file offset.
    void WriteAt(const std::string& relative, uint64_t offset, uint64_t value, int width = 8);
    uint64_t ReadAt(const std::string& relative, uint64_t offset, int width = 8) const;

private:
    void CreateFile(const std::string& relative, uint64_t size);

    std::filesystem::path m_root;
};
