#pragma once
#include <chrono>
#include <functional>

// Keeps the calling thread busy `powerLevel` percent of the time: in each period it runs work
// quanta for its share of the period, then sleeps to the end of the period. The share is
// timed on the monotonic clock (no system call per quantum); the thread's CPU time, read once
// a period, tells what it really got, and what a period falls short of its share (or
// overshoots) is carried into the next one.
class DutyCycle {
public:
    explicit DutyCycle(int powerLevel, std::chrono::microseconds period = std::chrono::milliseconds(100));

    // Runs one period; the fraction of it the thread was busy. Always on the same thread.
    double RunPeriod(const std::function<void()>& quantum);

private:
    std::chrono::nanoseconds m_period;
    std::chrono::nanoseconds m_share;
    std::chrono::nanoseconds m_carry{0};
    std::chrono::nanoseconds m_cpuMark{0};  // the thread's CPU time at the end of the last busy part
};

// CPU time the calling thread has used.
std::chrono::nanoseconds ThreadCpuTime();
