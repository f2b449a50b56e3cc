#pragma once

namespace platform {

// Host CPUs this process may run on.
int HostCpuCount();
// Position of a Linux CPU among the CPUs this process may run on; -1 when it may not run there.
int HostCpuSlotOf(int linuxCpu);
// Pins the calling thread to one host CPU (taken modulo the CPUs allowed); false when refused.
bool PinCurrentThreadToHostCpu(int cpu);

}  // namespace platform
