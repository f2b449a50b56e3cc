#pragma once
#include <cstdint>

#include "MachineChoice.h"

namespace platform {

// The host CPU on which a workload runs the logical processor (group, bit) of the machine
// `choice` names. On a simulated machine the logical processor's index in the profile, modulo
// `hostCpuCount`; on the host, group * 64 + bit. -1 when the choice is unusable or the
// simulated machine has no such logical processor.
int HostCpuForLogicalProcessor(const MachineChoice& choice, uint32_t group, uint32_t bit, int hostCpuCount);

}  // namespace platform
