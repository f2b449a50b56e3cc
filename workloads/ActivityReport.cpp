/*
 * Keeps the workload's kind and clamped level in atomics set by DescribeWorkload; each
 * ReportActivity call reads them once and passes one entry per logical processor to a writer
 * opened from the environment, sending the measured fraction instead while no level is set.
 */
#include "ActivityReport.h"

#include <algorithm>
#include <atomic>

#include "platform/sim/ActivityBoard.h"

namespace {

std::atomic<bool> g_memory{false};
std::atomic<int> g_powerLevel{-1};  // -1: not described

}  // namespace

void DescribeWorkload(WorkloadKind kind, int powerLevel)
{
    g_memory = kind == WorkloadKind::Memory;
    // Clamping means any call, even with a negative level, marks the workload as described: the
    // level never returns to -1.
    g_powerLevel = std::clamp(powerLevel, 0, 100);
}

void ReportActivity(std::span<const LpActivity> activity)
{
    // Opened on first use; reports come from one supervising thread.
    static auto writer = platform::sim::WorkloadActivityWriter::FromEnvironment();
    const int level = g_powerLevel;
    const bool memory = g_memory;
    // One timestamp serves every entry of the same report.
    const uint64_t now = platform::sim::ActivityBoard::MonotonicMicroseconds();
    for (const LpActivity& a : activity)
        writer.Report(a.group, a.bit, level >= 0 ? level / 100.0 : a.busyFraction, memory, now);
}
