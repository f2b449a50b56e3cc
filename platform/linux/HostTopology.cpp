/*
 * Reads the kernel's CPU topology files under a root and renumbers the online CPUs as logical
 * processors. Each CPU's package, core and sibling list are read and sorted by package, core and
 * CPU. The CPUs are then gathered into cores. The constructor flattens the cores into the table
 * from logical processor to Linux CPU and builds its inverse.
 */
#include "HostTopology.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <string>
#include <tuple>

namespace platform {

namespace {

// Far above any machine the kernel supports; guards against a range that never ends.
constexpr long kCpuLimit = 1 << 16;

std::optional<std::string> ReadLine(const std::filesystem::path& file)
{
    // A file that cannot be opened gives nullopt; an empty file gives an empty line.
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::string line;
    std::getline(in, line);
    return line;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<long> ParseNumber(const std::string& text)
{
    long value = 0;
    const char* end = text.data() + text.size();
    // The whole trimmed text must be one decimal number; a trailing character, an empty text or an
    // overflow fails.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<long> ReadNumber(const std::filesystem::path& file)
{
    const auto line = ReadLine(file);
    return line ? ParseNumber(Trim(*line)) : std::nullopt;
}

// The kernel's CPU list form: "0-3,8,10-11"; empty is an empty list.
std::optional<std::set<int>> ParseCpuList(const std::string& text)
{
    std::set<int> cpus;
    const std::string list = Trim(text);
    size_t start = 0;
    // Example: "0-3,8" gives {0, 1, 2, 3, 8}.
    while (start < list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string item = list.substr(start, comma - start);
        const size_t dash = item.find('-');
        const auto first = ParseNumber(item.substr(0, dash));
        const auto last = dash == std::string::npos ? first : ParseNumber(item.substr(dash + 1));
        // A reversed range, a negative value, a value at or above kCpuLimit, or an empty item such
        // as in "1,,2" fails the whole list.
        if (!first || !last || *first < 0 || *last < *first || *last >= kCpuLimit)
            return std::nullopt;
        for (long cpu = *first; cpu <= *last; ++cpu)
            cpus.insert(static_cast<int>(cpu));
        start = comma + 1;
    }
    return cpus;
}

std::optional<std::set<int>> ReadCpuList(const std::filesystem::path& file)
{
    const auto line = ReadLine(file);
    return line ? ParseCpuList(*line) : std::nullopt;
}

struct CpuRecord {
    long package = 0;
    long core = 0;
    int cpu = 0;
    std::set<int> siblings;
};

}  // namespace

std::optional<HostTopology> HostTopology::Read(const std::filesystem::path& root)
{
    const auto cpuDir = root / "sys/devices/system/cpu";
    const auto online = ReadCpuList(cpuDir / "online");
    // No online CPU means no logical processors, which Read reports as unreadable.
    if (!online || online->empty())
        return std::nullopt;

    std::vector<CpuRecord> records;
    for (int cpu : *online) {
        const auto topology = cpuDir / ("cpu" + std::to_string(cpu)) / "topology";
        const auto package = ReadNumber(topology / "physical_package_id");
        const auto core = ReadNumber(topology / "core_id");
        const auto siblings = ReadCpuList(topology / "thread_siblings_list");
        // A CPU missing any one of its files makes the whole topology unreadable.
        if (!package || !core || !siblings)
            return std::nullopt;
        records.push_back({*package, *core, cpu, *siblings});
    }
    std::sort(records.begin(), records.end(), [](const CpuRecord& a, const CpuRecord& b) {
        return std::tie(a.package, a.core, a.cpu) < std::tie(b.package, b.core, b.cpu);
    });

    // A core takes its place from its first thread in that order; its other threads follow it.
    std::set<int> placed;
    std::vector<HostCore> cores;
    for (const auto& r : records) {
        // A thread already taken in as a sibling of an earlier core is skipped.
        if (placed.count(r.cpu))
            continue;
        HostCore core{r.package, {r.cpu}};
        for (int sibling : r.siblings)
            if (sibling != r.cpu && online->count(sibling) && !placed.count(sibling))
                core.cpus.push_back(sibling);
        std::sort(core.cpus.begin(), core.cpus.end());
        placed.insert(core.cpus.begin(), core.cpus.end());
        cores.push_back(std::move(core));
    }
    return HostTopology(std::move(cores));
}

HostTopology::HostTopology(std::vector<HostCore> cores) : m_cores(std::move(cores))
{
    for (const auto& core : m_cores)
        m_cpus.insert(m_cpus.end(), core.cpus.begin(), core.cpus.end());
    const int highest = m_cpus.empty() ? -1 : *std::max_element(m_cpus.begin(), m_cpus.end());
    // The inverse spans CPUs 0 to the highest, with -1 where there is no logical processor: CPUs
    // {0, 4} give [0, -1, -1, -1, 1].
    m_indexOfCpu.assign(static_cast<size_t>(highest + 1), -1);
    for (size_t i = 0; i < m_cpus.size(); ++i)
        m_indexOfCpu[static_cast<size_t>(m_cpus[i])] = static_cast<long>(i);
}

int HostTopology::LinuxCpu(size_t index) const
{
    return index < m_cpus.size() ? m_cpus[index] : -1;
}

int HostTopology::LinuxCpu(uint16_t group, uint64_t bit) const
{
    // The index is group * 64 + bit, so group 1, bit 2 is logical processor 66.
    return bit < kGroupSize ? LinuxCpu(group * kGroupSize + bit) : -1;
}

std::optional<size_t> HostTopology::IndexOf(int linuxCpu) const
{
    // A negative CPU, or one above the highest known, is rejected before indexing.
    if (linuxCpu < 0 || static_cast<size_t>(linuxCpu) >= m_indexOfCpu.size() || m_indexOfCpu[linuxCpu] < 0)
        return std::nullopt;
    return static_cast<size_t>(m_indexOfCpu[linuxCpu]);
}

}  // namespace platform
