#include "ActivityReport.h"

#include <atomic>

#include "platform/sim/ActivityBoard.h"

namespace {

std::atomic<WorkloadKind> g_kind{WorkloadKind::Cpu};

}  // namespace

void SetWorkloadKind(WorkloadKind kind)
{
    g_kind = kind;
}

void ReportActivity(std::span<const LpActivity> activity)
{
    // Opened on first use; reports come from one supervising thread.
    static auto writer = platform::sim::WorkloadActivityWriter::FromEnvironment();
    const bool memory = g_kind == WorkloadKind::Memory;
    const uint64_t now = platform::sim::ActivityBoard::MonotonicMicroseconds();
    for (const LpActivity& a : activity)
        writer.Report(a.group, a.bit, a.busyFraction, memory, now);
}
