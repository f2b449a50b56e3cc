#include "MachineCadence.h"

#include <algorithm>

#include "StopWait.h"
#include "platform/Platform.h"

namespace {

constexpr uint64_t kTicksPerMs = 10'000;  // the clock counts 100 ns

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
    return PauseUntilOnMachineClock(stop, due);
}
