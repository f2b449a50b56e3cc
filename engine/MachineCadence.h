#pragma once
#include <chrono>
#include <cstdint>
#include <stop_token>

// Points `period` apart on the machine's clock, counted from construction (or Restart): the
// k-th wait ends at start + k x period however late its caller comes, so late wake-ups and
// the work between waits do not add up.
class MachineCadence {
public:
    explicit MachineCadence(std::chrono::milliseconds period);

    // Makes now the start and forgets the points passed.
    void Restart();
    // Waits until the next point (one sleep on a clock that follows real time), or until a
    // stop, which ends the wait at once: false then. A point already passed returns at once.
    bool WaitNext(std::stop_token stop);

private:
    std::chrono::milliseconds m_period;
    uint64_t m_start = 0;  // the clock's 100-ns units
    uint64_t m_points = 0;
};
