#pragma once
#include <chrono>
#include <stop_token>

// Waits `duration` of real time; false, at once, when `stop` is requested.
bool WaitUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration);

// Pauses `duration` on the machine's clock (the platform's), in slices of at most 10 ms so that
// a stop ends it promptly; false when stopped. On a simulated machine that does not follow
// real time the pause moves simulated time on instead of sleeping.
bool PauseOnMachineClock(std::stop_token stop, std::chrono::milliseconds duration);
