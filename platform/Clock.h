#pragma once
#include <chrono>
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // System time in 100-nanosecond units since 1 January 1601.
    virtual uint64_t SystemTimeAsFileTime() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    // True when the time read follows the real clock and Sleep really sleeps (a simulated
    // machine may instead move its time on by what Sleep is asked).
    virtual bool FollowsRealTime() const { return true; }
};

}  // namespace platform
