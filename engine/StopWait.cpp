#include "StopWait.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/Platform.h"

namespace {

constexpr std::chrono::milliseconds kSlice{10};

}  // namespace

bool WaitUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration)
{
    return WaitUnlessStopped(stop, std::chrono::steady_clock::now() + duration);
}

bool WaitUnlessStopped(std::stop_token stop, std::chrono::steady_clock::time_point deadline)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

bool PauseOnMachineClock(std::stop_token stop, std::chrono::milliseconds duration)
{
    auto& clock = *platform::Current().clock;
    while (duration.count() > 0) {
        if (stop.stop_requested())
            return false;
        const auto slice = std::min(duration, kSlice);
        clock.Sleep(slice);
        duration -= slice;
    }
    return !stop.stop_requested();
}

bool PauseUntilOnMachineClock(std::stop_token stop, uint64_t due)
{
    using namespace std::chrono;
    auto& clock = *platform::Current().clock;
    for (uint64_t now = clock.SystemTimeAsFileTime(); now < due; now = clock.SystemTimeAsFileTime()) {
        const microseconds left((due - now + 9) / 10);
        if (!clock.FollowsRealTime()) {
            if (!PauseOnMachineClock(stop, std::min(ceil<milliseconds>(left), kSlice)))
                return false;
            continue;
        }
        // Real time: one sleep to the matching point of the monotonic clock (the loop goes round
        // again only when the two clocks drifted apart meanwhile). Waking in slices costs a
        // run-queue wait per slice on a busy machine, and the last one can come late. (Waking at
        // real-time priority did worse: the drop back to the thread's own policy lets the load
        // take the CPU at once, for up to hundreds of milliseconds.)
        if (!WaitUnlessStopped(stop, steady_clock::now() + left))
            return false;
    }
    return !stop.stop_requested();
}
