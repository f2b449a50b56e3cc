#pragma once
#include <cstdint>
#include <span>

// How busy a workload kept one logical processor during the last period.
struct LpActivity {
    uint32_t group = 0;
    uint32_t bit = 0;
    double busyFraction = 0.0;  // 0 to 1
};

// Called about every 100 ms with the activity of each logical processor the workload runs on,
// so that a simulated machine can follow the load. Nothing listens yet.
void ReportActivity(std::span<const LpActivity> activity);
