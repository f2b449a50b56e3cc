#pragma once
#include <cstdint>

#include "MachineChoice.h"

namespace platform {

// The host CPU slot (position among the CPUs this process may use, as PinCurrentThreadToHostCpu
// takes it) on which a workload runs the logical processor (group, bit) of the machine `choice`
// names. On a simulated machine the logical processor's index in the profile, modulo
// `hostCpuCount`; on the host, the slot of the Linux CPU that the host's renumbering gives that
// logical processor. -1 when the choice is unusable or there is no such logical processor.
int HostCpuForLogicalProcessor(const MachineChoice& choice, uint32_t group, uint32_t bit, int hostCpuCount);

}  // namespace platform
