#pragma once
#include <chrono>
#include <cstdint>
#include <stop_token>

// Waits `duration` of real time; false, at once, when `stop` is requested.
bool WaitUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration);
// Waits until `deadline` on the monotonic clock; false, at once, when `stop` is requested.
bool WaitUnlessStopped(std::stop_token stop, std::chrono::steady_clock::time_point deadline);

// Pauses `duration` on the machine's clock (the platform's), in slices of at most 10 ms so that
// a stop ends it promptly; false when stopped. On a simulated machine that does not follow
// real time the pause moves simulated time on instead of sleeping.
bool PauseOnMachineClock(std::stop_token stop, std::chrono::milliseconds duration);

// Waits until the machine's clock reads `due` (its 100-ns units); false when stopped. A clock
// that follows real time is waited for with one sleep that a stop ends at once; a simulated
// clock is moved on as PauseOnMachineClock does. A time already passed returns at once.
bool PauseUntilOnMachineClock(std::stop_token stop, uint64_t due);
