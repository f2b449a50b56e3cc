#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

// One processor core of the host: the Linux CPUs of its threads, ascending.
struct HostCore {
    long package = 0;
    std::vector<int> cpus;
};

// The host's online CPUs renumbered as the system's logical processors: ordered by package,
// then core, with the threads of a core adjacent. Logical processor i is bit i % 64 of
// group i / 64.
class HostTopology {
public:
    static constexpr size_t kGroupSize = 64;

    // Reads <root>/sys/devices/system/cpu; nullopt when a file is missing or malformed, or
    // no CPU is online.
    static std::optional<HostTopology> Read(const std::filesystem::path& root);

    const std::vector<HostCore>& Cores() const { return m_cores; }
    size_t Count() const { return m_cpus.size(); }

    // Linux CPU of a logical processor; -1 when there is none.
    int LinuxCpu(size_t index) const;
    int LinuxCpu(uint16_t group, uint64_t bit) const;
    // Logical processor of a Linux CPU; nullopt for a CPU that is not online.
    std::optional<size_t> IndexOf(int linuxCpu) const;

private:
    explicit HostTopology(std::vector<HostCore> cores);

    std::vector<HostCore> m_cores;
    std::vector<int> m_cpus;           // logical processor -> Linux CPU
    std::vector<long> m_indexOfCpu;    // Linux CPU -> logical processor, -1 when absent
};

}  // namespace platform
