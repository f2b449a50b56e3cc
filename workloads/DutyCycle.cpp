#include "DutyCycle.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

namespace {

std::chrono::nanoseconds ClockNow(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void SleepUntil(std::chrono::nanoseconds monotonic)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(monotonic.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(monotonic.count() % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

std::chrono::nanoseconds ThreadCpuTime()
{
    return ClockNow(CLOCK_THREAD_CPUTIME_ID);
}

DutyCycle::DutyCycle(int powerLevel, std::chrono::microseconds period)
    : m_period(period), m_share(period * std::clamp(powerLevel, 0, 100) / 100)
{
}

double DutyCycle::RunPeriod(const std::function<void()>& quantum)
{
    const auto start = ClockNow(CLOCK_MONOTONIC);
    // The CPU time read at the end of the last period serves as this one's start: one read
    // (a system call) a period.
    const auto cpuStart = m_cpuMark.count() > 0 ? m_cpuMark : ThreadCpuTime();
    const auto target = m_share + m_carry;
    if (target.count() > 0) {
        // The monotonic clock is read without a system call, so it can follow every quantum;
        // what the thread lost to others meanwhile shows in its CPU time below, once a period.
        const auto busyEnd = start + std::min(target, m_period);
        do
            quantum();
        while (ClockNow(CLOCK_MONOTONIC) < busyEnd);
    }
    m_cpuMark = ThreadCpuTime();
    const auto busy = m_cpuMark - cpuStart;
    m_carry = std::clamp<std::chrono::nanoseconds>(target - busy, -m_period, m_period);
    if (m_share < m_period)
        SleepUntil(start + m_period);
    const auto wall = ClockNow(CLOCK_MONOTONIC) - start;
    return wall.count() > 0 ? std::min(1.0, static_cast<double>(busy.count()) / static_cast<double>(wall.count())) : 0.0;
}
