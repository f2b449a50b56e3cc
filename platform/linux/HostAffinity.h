#pragma once

namespace platform {

// Host CPUs this process may run on.
int HostCpuCount();
// Pins the calling thread to one host CPU (taken modulo the CPUs allowed); false when refused.
bool PinCurrentThreadToHostCpu(int cpu);

}  // namespace platform
