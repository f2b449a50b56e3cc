/*
 * Answers processor queries for the host in HostTopology's logical-processor numbering. Relations
 * are built from its cores. Affinity masks are translated to and from sets of Linux CPUs for the
 * calling thread. CPUID and the time-stamp counter run on whatever CPU the thread is on at the
 * time.
 */
#include "HostProcessors.h"

#include <cpuid.h>
#include <x86intrin.h>

#include "../WinErrors.h"
#include "HostThreadCpus.h"

namespace platform {

HostProcessors::HostProcessors(std::shared_ptr<const HostTopology> topology)
    : m_topology(std::move(topology)), m_processCpus(ThreadCpus().value_or(std::vector<int>{}))
{
}

bool HostProcessors::QueryProcessorRelations(std::vector<ProcessorRelation>& out, uint32_t& error)
{
    out.clear();
    if (!m_topology) {
        error = kErrorGenFailure;
        return false;
    }
    error = kErrorSuccess;
    // Core records first, in logical-processor order, then one package record per package.
    std::vector<ProcessorRelation> packages;
    // The packages.empty() check forces the first package record, so the starting value of
    // lastPackage never matters.
    long lastPackage = 0;
    size_t index = 0;
    for (const auto& core : m_topology->Cores()) {
        // A core's group is that of its first thread: with 64 per group, index 64 is group 1, bit
        // 0.
        const auto group = static_cast<uint16_t>(index / HostTopology::kGroupSize);
        if (packages.empty() || core.package != lastPackage) {
            packages.push_back({ProcessorRelation::kProcessorPackage, group, 0});
            lastPackage = core.package;
        }
        ProcessorRelation record{ProcessorRelation::kProcessorCore, group, 0};
        for (size_t t = 0; t < core.cpus.size(); ++t, ++index) {
            if (index / HostTopology::kGroupSize != group)
                continue;  // one group per core record: a core across a group boundary keeps its first group's threads
            const uint64_t bit = 1ull << (index % HostTopology::kGroupSize);
            record.mask |= bit;
            // A package that spans groups gets bits only in the group where its record was made.
            if (packages.back().group == group)
                packages.back().mask |= bit;
        }
        out.push_back(record);
    }
    out.insert(out.end(), packages.begin(), packages.end());
    return true;
}

uint32_t HostProcessors::ActiveProcessorCount() const
{
    return m_topology ? static_cast<uint32_t>(m_topology->Count()) : 0;
}

uint64_t HostProcessors::GroupZeroMask(const std::vector<int>& cpus) const
{
    uint64_t mask = 0;
    if (!m_topology)
        return mask;
    for (int cpu : cpus)
        if (const auto index = m_topology->IndexOf(cpu); index && *index < HostTopology::kGroupSize)
            mask |= 1ull << *index;
    return mask;
}

uint64_t HostProcessors::ProcessAffinityMask()
{
    const auto cpus = ThreadCpus();
    return cpus ? GroupZeroMask(*cpus) : 0;
}

uint64_t HostProcessors::SystemAffinityMask()
{
    // Only group 0 counts. With 64 or more processors the mask is all ones, which avoids a shift
    // by 64; 6 processors give 0x3F.
    const size_t n = m_topology ? std::min(m_topology->Count(), HostTopology::kGroupSize) : 0;
    return n >= 64 ? ~0ull : ((1ull << n) - 1);
}

bool HostProcessors::SetProcessAffinityMask(uint64_t mask)
{
    // The mask names group 0 only; the process's own affinity comes back whole, groups above 0 too.
    if (mask && mask == GroupZeroMask(m_processCpus))
        return SetThreadCpus(m_processCpus);
    return SetThreadGroupAffinity(0, mask);
}

bool HostProcessors::SetThreadGroupAffinity(uint16_t group, uint64_t mask)
{
    // A zero mask or a missing topology is refused. A bit naming a processor that does not exist
    // fails the whole call before the affinity changes.
    if (!m_topology || !mask)
        return false;
    std::vector<int> cpus;
    for (uint64_t bit = 0; bit < 64; ++bit) {
        if (!(mask & (1ull << bit)))
            continue;
        const int cpu = m_topology->LinuxCpu(group, bit);
        if (cpu < 0)
            return false;
        cpus.push_back(cpu);
    }
    return SetThreadCpus(cpus);
}

bool HostProcessors::SetThreadAffinityMask(uint64_t mask)
{
    return SetThreadGroupAffinity(0, mask);
}

CpuidRegs HostProcessors::Cpuid(uint32_t leaf, uint32_t subleaf)
{
    // The caller pinned the thread first, so this runs on the processor it chose.
    CpuidRegs r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

uint64_t HostProcessors::ReadTimeStampCounter()
{
    return __rdtsc();
}

}  // namespace platform
