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

// Set once before the first report; Cpu until then.
void SetWorkloadKind(WorkloadKind kind);

// Called about every 100 ms with the activity of each logical processor the workload runs on.
// On a simulated machine (KLF_MACHINE) it goes to the machine's activity board (KLF_SIM_BOARD);
// on the host, or without a board, nothing listens.
void ReportActivity(std::span<const LpActivity> activity);
