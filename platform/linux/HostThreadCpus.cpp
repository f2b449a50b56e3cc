/*
 * Converts between the calling thread's Linux affinity and ascending lists of CPU numbers, using a
 * freshly allocated, zeroed set of kMaxCpus bits on each call.
 */
#include "HostThreadCpus.h"

#include <sched.h>

#include <memory>

namespace platform {

namespace {

// Large enough for any machine the kernel supports; sched_getaffinity refuses a set smaller
// than the kernel's own.
constexpr int kMaxCpus = 8192;

struct CpuSetFree {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};
using CpuSet = std::unique_ptr<cpu_set_t, CpuSetFree>;

CpuSet EmptySet()
{
    CpuSet set(CPU_ALLOC(kMaxCpus));
    if (set)
        CPU_ZERO_S(CPU_ALLOC_SIZE(kMaxCpus), set.get());
    return set;
}

}  // namespace

std::optional<std::vector<int>> ThreadCpus()
{
    const size_t size = CPU_ALLOC_SIZE(kMaxCpus);
    CpuSet set = EmptySet();
    // A failed allocation or a refused query gives nullopt rather than an empty list.
    if (!set || sched_getaffinity(0, size, set.get()) != 0)
        return std::nullopt;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < kMaxCpus; ++cpu)
        if (CPU_ISSET_S(cpu, size, set.get()))
            cpus.push_back(cpu);
    return cpus;
}

bool SetThreadCpus(const std::vector<int>& cpus)
{
    const size_t size = CPU_ALLOC_SIZE(kMaxCpus);
    CpuSet set = EmptySet();
    if (!set || cpus.empty())
        return false;
    for (int cpu : cpus) {
        // Any CPU out of range refuses the whole list before the affinity changes.
        if (cpu < 0 || cpu >= kMaxCpus)
            return false;
        CPU_SET_S(cpu, size, set.get());
    }
    return sched_setaffinity(0, size, set.get()) == 0;
}

int CurrentCpu()
{
    const auto cpus = ThreadCpus();
    // A thread pinned to one CPU reports that CPU, which cannot change under it. Otherwise
    // sched_getcpu gives where it is now, and that may move.
    if (cpus && cpus->size() == 1)
        return cpus->front();
    return sched_getcpu();
}

}  // namespace platform
