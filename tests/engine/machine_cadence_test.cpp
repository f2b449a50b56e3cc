#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "engine/MachineCadence.h"
#include "platform/Platform.h"
#include "platform/linux/HostPlatform.h"
#include "support/SimMachineFixture.h"

namespace {

using namespace std::chrono_literals;

class MachineCadenceTest : public SimMachineFixture {};

// Point k is due k periods after the start, whatever the caller did in between: a caller late
// by 2.5 periods gets the two points it missed at once and the next ones on time, not shifted.
TEST_F(MachineCadenceTest, PointsAreDueFromTheStartAndALateOneShiftsNoneAfterIt)
{
    InstallProfile("server");
    const uint64_t start = machine->NowMicroseconds();
    MachineCadence cadence(100ms);
    std::vector<uint64_t> at;
    for (int k = 1; k <= 5; ++k) {
        if (k == 1)
            machine->AdvanceMicroseconds(250'000);  // the first launch took 250 ms
        ASSERT_TRUE(cadence.WaitNext({}));
        at.push_back(machine->NowMicroseconds() - start);
    }
    EXPECT_EQ(at, (std::vector<uint64_t>{250'000, 250'000, 300'000, 400'000, 500'000}));
}

// A clock on real time, counting the sleeps asked of it.
class RealTimeClock final : public platform::Clock {
public:
    uint64_t SystemTimeAsFileTime() override
    {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count() /
            100);
    }
    void Sleep(std::chrono::milliseconds duration) override
    {
        ++sleeps;
        std::this_thread::sleep_for(duration);
    }
    std::atomic<int> sleeps{0};
};

class RealTimeCadenceTest : public ::testing::Test {
protected:
    std::shared_ptr<RealTimeClock> clock = std::make_shared<RealTimeClock>();

    void SetUp() override
    {
        platform::Platform p = platform::MakeHostPlatform();
        p.clock = clock;
        platform::Install(std::move(p));
    }
    void TearDown() override { platform::Install(platform::MakeHostPlatform()); }
};

// On real time each point is one wait on the monotonic clock, never the clock's slice sleeps,
// and it does not end before the point.
TEST_F(RealTimeCadenceTest, EachPointIsOneWaitThatEndsNoEarlier)
{
    const uint64_t start = clock->SystemTimeAsFileTime();  // no later than the cadence's start
    MachineCadence cadence(20ms);
    for (uint64_t k = 1; k <= 3; ++k) {
        ASSERT_TRUE(cadence.WaitNext({}));
        EXPECT_GE(clock->SystemTimeAsFileTime(), start + k * 200'000) << k;
    }
    EXPECT_EQ(clock->sleeps, 0);
}

// A stop ends a wait for a point an hour away at once.
TEST_F(RealTimeCadenceTest, StopEndsTheWaitAtOnce)
{
    MachineCadence cadence(std::chrono::hours(1));
    std::stop_source stop;
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    EXPECT_FALSE(cadence.WaitNext(stop.get_token()));
    EXPECT_EQ(clock->sleeps, 0);
}

}  // namespace
