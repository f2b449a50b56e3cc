#pragma once
#include <cstdint>
#include <span>

// How busy a workload kept one logical processor during the last period.
struct LpActivity {
    uint32_t group = 0;
    uint32_t bit = 0;
    double busyFraction = 0.0;  // 0 to 1
};

// What a workload's load stands for on a simulated machine.
enum class WorkloadKind {
    Cpu,     // keeps its logical processors busy
    Memory,  // also drives its socket's memory traffic, as much as it keeps its processors busy
};

// What the workload was asked for: its kind and power level (percent of each period its
// processors are to be busy). A simulated machine is shown that level rather than the CPU time
// the host granted, so that its readings do not depend on how many host CPUs there are. Set
// once before the first report; until then the measured fraction is shown, as CPU load.
void DescribeWorkload(WorkloadKind kind, int powerLevel);

// Called about every 100 ms with the activity of each logical processor the workload runs on.
// On a simulated machine (KLF_MACHINE) it goes to the machine's activity board (KLF_SIM_BOARD);
// on the host, or without a board, nothing listens.
void ReportActivity(std::span<const LpActivity> activity);
