/*
 * Maps a logical processor of the chosen machine to a host CPU slot. For the real host it reads
 * the topology under "/" on every call; for a simulated machine it uses the processor's position
 * in the profile, folded onto the host's CPUs.
 */
#include "WorkloadPlacement.h"

#include "posix/HostAffinity.h"
#include "linux/HostTopology.h"
#include "sim/Profiles.h"

namespace platform {

int HostCpuForLogicalProcessor(const MachineChoice& choice, uint32_t group, uint32_t bit, int hostCpuCount)
{
    // The count is the modulo divisor below, so it must be positive; a bit past 63 cannot name a
    // processor in a 64-wide group.
    if (!choice.error.empty() || hostCpuCount <= 0 || bit >= 64)
        return -1;
    if (!choice.simulated) {
        const auto topology = HostTopology::Read("/");
        return topology ? HostCpuSlotOf(topology->LinuxCpu(static_cast<uint16_t>(group), bit)) : -1;
    }
    const auto profile = sim::FindProfile(choice.profile);
    if (!profile)
        return -1;
    const auto& processors = profile->processors;
    for (size_t i = 0; i < processors.size(); ++i) {
        if (processors[i].group == group && processors[i].bit == static_cast<int>(bit))
            return static_cast<int>(i % static_cast<size_t>(hostCpuCount));
    }
    return -1;
}

}  // namespace platform
