/*
 * Maps CPU numbers onto the CPUs this process's affinity mask allows: it counts them, finds a
 * CPU's position among them, and pins the calling thread to the n-th one. Each call reads the mask
 * again, so a later change of affinity is seen.
 */
#include "HostAffinity.h"

#include <sched.h>

namespace platform {

namespace {
bool AllowedCpus(cpu_set_t& set)
{
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0;
}
}  // namespace

int HostCpuCount()
{
    cpu_set_t set;
    if (!AllowedCpus(set))
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

int HostCpuSlotOf(int linuxCpu)
{
    cpu_set_t allowed;
    if (!AllowedCpus(allowed) || linuxCpu < 0 || linuxCpu >= CPU_SETSIZE || !CPU_ISSET(linuxCpu, &allowed))
        return -1;
    int slot = 0;
    // The slot is the number of allowed CPUs below linuxCpu: with CPUs {0,2,5} allowed, CPU 5 gets
    // slot 2.
    for (int i = 0; i < linuxCpu; ++i)
        if (CPU_ISSET(i, &allowed))
            ++slot;
    return slot;
}

bool PinCurrentThreadToHostCpu(int cpu)
{
    cpu_set_t allowed;
    if (!AllowedCpus(allowed) || cpu < 0)
        return false;
    const int count = CPU_COUNT(&allowed);
    if (count <= 0)
        return false;
    // Wraps over the allowed count: with 4 CPUs allowed, cpu 6 gives wanted 2 and picks the third
    // allowed CPU.
    int wanted = cpu % count;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (!CPU_ISSET(i, &allowed))
            continue;
        if (wanted-- == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(i, &one);
            return sched_setaffinity(0, sizeof one, &one) == 0;
        }
    }
    return false;
}

}  // namespace platform
