#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ActivityReport.h"

// The host CPU for the logical processor (group, bit), as KLF_MACHINE chooses; -1 when the
// machine choice is unusable or names no such logical processor.
int WorkloadHostCpu(uint32_t group, uint32_t bit);

// One thread that pins itself to a host CPU and runs work quanta under a duty cycle until the
// object is destroyed.
class LoadThread {
public:
    LoadThread(uint32_t group, uint32_t bit, int hostCpu, int powerLevel, std::function<void()> quantum);
    ~LoadThread();
    LoadThread(const LoadThread&) = delete;
    LoadThread& operator=(const LoadThread&) = delete;

    // Whether the thread got its CPU (waits until it has tried).
    bool Pinned() const;
    LpActivity Activity() const;

private:
    uint32_t m_group;
    uint32_t m_bit;
    std::atomic<int> m_pinState{0};  // 0 not yet tried, 1 pinned, -1 refused
    std::atomic<double> m_busy{0.0};
    std::jthread m_thread;
};

// Runs for ever: every 100 ms hands the threads' activity to ReportActivity, and calls
// `progress` with the seconds elapsed after the first second and then every 10 s.
[[noreturn]] void SuperviseLoad(const std::vector<std::unique_ptr<LoadThread>>& threads,
                                const std::function<void(double seconds)>& progress);
