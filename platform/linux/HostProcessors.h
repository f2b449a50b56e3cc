#pragma once
#include <memory>
#include <vector>

#include "../Processors.h"
#include "HostTopology.h"

namespace platform {

// Logical processors and affinity of the host, in the numbering of HostTopology.
//
// The interface's process affinity mask applies to every thread; Linux affinity is per thread.
// Here the "process" mask is the calling thread's: saving reads it, restoring sets it back on the
// calling thread only. That is enough because the hardware layer holds one lock around save, pin,
// request and restore, so no other thread's pin is ever in between.
class HostProcessors final : public Processors {
public:
    // `topology` is null when the host's could not be read; the affinity the constructing thread
    // has is the process affinity that a restore of its mask brings back in full.
    explicit HostProcessors(std::shared_ptr<const HostTopology> topology);

    bool HasProcessorInformationEx() const override { return true; }
    bool QueryProcessorRelations(std::vector<ProcessorRelation>& out, uint32_t& error) override;
    uint32_t ActiveProcessorCount() const override;

    uint64_t ProcessAffinityMask() override;
    uint64_t SystemAffinityMask() override;
    bool SetProcessAffinityMask(uint64_t mask) override;
    bool SetThreadGroupAffinity(uint16_t group, uint64_t mask) override;
    bool SetThreadAffinityMask(uint64_t mask) override;

    CpuidRegs Cpuid(uint32_t leaf, uint32_t subleaf) override;
    uint64_t ReadTimeStampCounter() override;

private:
    // Group-0 bits of the logical processors among these Linux CPUs.
    uint64_t GroupZeroMask(const std::vector<int>& cpus) const;

    std::shared_ptr<const HostTopology> m_topology;
    std::vector<int> m_processCpus;
};

}  // namespace platform
