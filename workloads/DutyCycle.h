#pragma once
#include <chrono>
#include <functional>

// Keeps the calling thread busy `powerLevel` percent of the time: in each period it runs work
// quanta until its share of CPU time is spent, then sleeps to the end of the period. What a
// period falls short of its share (or overshoots) is carried into the next one.
class DutyCycle {
public:
    explicit DutyCycle(int powerLevel, std::chrono::microseconds period = std::chrono::milliseconds(100));

    // Runs one period; the fraction of it the thread was busy.
    double RunPeriod(const std::function<void()>& quantum);

private:
    std::chrono::nanoseconds m_period;
    std::chrono::nanoseconds m_share;
    std::chrono::nanoseconds m_carry{0};
};

// CPU time the calling thread has used.
std::chrono::nanoseconds ThreadCpuTime();
