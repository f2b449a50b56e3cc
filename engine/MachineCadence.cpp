#include "MachineCadence.h"

#include <algorithm>

#include "StopWait.h"
#include "platform/Platform.h"

namespace {

constexpr uint64_t kTicksPerMs = 10'000;  // the clock counts 100 ns
constexpr std::chrono::milliseconds kStep{10};

uint64_t MachineNow()
{
    return platform::Current().clock->SystemTimeAsFileTime();
}

}  // namespace

MachineCadence::MachineCadence(std::chrono::milliseconds period) : m_period(period)
{
    Restart();
}

void MachineCadence::Restart()
{
    m_start = MachineNow();
    m_points = 0;
}

bool MachineCadence::WaitNext(std::stop_token stop)
{
    // A clock set back before the start would hold every wait: count from now instead.
    if (MachineNow() < m_start)
        Restart();
    ++m_points;
    const uint64_t due = m_start + m_points * static_cast<uint64_t>(std::max<int64_t>(m_period.count(), 0)) * kTicksPerMs;
    for (uint64_t now = MachineNow(); now < due; now = MachineNow()) {
        const auto left = std::chrono::milliseconds(static_cast<int64_t>((due - now + kTicksPerMs - 1) / kTicksPerMs));
        if (!PauseOnMachineClock(stop, std::min(left, kStep)))
            return false;
    }
    return !stop.stop_requested();
}
