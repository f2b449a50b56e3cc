#include "StopWait.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/Platform.h"

bool WaitUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

bool PauseOnMachineClock(std::stop_token stop, std::chrono::milliseconds duration)
{
    constexpr std::chrono::milliseconds kSlice{10};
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
