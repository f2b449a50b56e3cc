/*
 * Checks DataLogController against a fake timer that records each Start and Stop it receives, so
 * tests can read back which commands were sent and in what order. Each test sets the interval
 * index and the stop-after limit, calls StartStop, then stands in for the clock by calling OnTick
 * once per period and reading IsLogging, ElapsedMs and the button text. The last test checks the
 * LogSettings defaults, with the path taken from HOME, and the ranges IsValid accepts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/model/DataLogController.h"
#include "gui/model/LogSettings.h"

namespace {

class FakeTimer : public DataLogTimer {
public:
    void Start(int periodMs) override { calls.push_back("start " + std::to_string(periodMs)); }
    void Stop() override { calls.push_back("stop"); }
    // Appended in call order and never cleared, so back() is the latest command and comparing the
    // whole vector checks the exact sequence.
    std::vector<std::string> calls;
};

}  // namespace

TEST(DataLogControllerTest, StopAfterTable)
{
    struct Case {
        int stopAfterSec;
        int intervalIndex;
        int ticks;
        // The tick (1-based) after which logging is off; 0 = still logging after all ticks.
        int stoppedAfter;
    };
    // Logging stops on the first tick whose total reaches the limit. At interval 3 each tick adds
    // 2000 ms, giving 2000, 4000, 6000 and 8000, and 8000 is the first total of at least 7000, so
    // the stop comes after tick 4.
    const Case cases[] = {
        {0, 4, 1000, 0},   // 0 never stops
        {5, 4, 10, 5},     // 5 s at 1000 ms: the fifth tick
        {1, 13, 20, 10},   // 1 s at 100 ms
        {3, 0, 5, 1},      // a period longer than the limit stops on the first tick
        {7, 3, 10, 4},     // 2000 ms: 8 s reached on the fourth tick
    };
    for (const Case& c : cases) {
        FakeTimer timer;
        DataLogController controller(timer);
        controller.SetIntervalIndex(c.intervalIndex);
        controller.SetStopAfterSec(c.stopAfterSec);
        controller.StartStop();
        int stoppedAfter = 0;
        // The loop ends once logging is off, so the tick after the stop is checked on its own
        // below.
        for (int tick = 1; tick <= c.ticks && stoppedAfter == 0; ++tick) {
            // The tick that reaches the limit still adds its rows.
            EXPECT_TRUE(controller.OnTick()) << "tick " << tick;
            if (!controller.IsLogging())
                stoppedAfter = tick;
        }
        EXPECT_EQ(stoppedAfter, c.stoppedAfter) << c.stopAfterSec << " s, interval " << c.intervalIndex;
        if (c.stoppedAfter != 0) {
            EXPECT_STREQ(controller.StartStopText(), "Start &Log");
            EXPECT_EQ(timer.calls.back(), "stop");
            EXPECT_FALSE(controller.OnTick());  // a tick queued before the stop adds nothing
        }
    }
}

TEST(DataLogControllerTest, IntervalChangeWhileLoggingRestartsTheCount)
{
    FakeTimer timer;
    DataLogController controller(timer);
    EXPECT_FALSE(controller.IsLogging());
    EXPECT_STREQ(controller.StartStopText(), "Start &Log");
    controller.SetStopAfterSec(5);
    // While stopped the new period waits for the next start.
    controller.SetIntervalIndex(3);
    EXPECT_TRUE(timer.calls.empty());
    controller.StartStop();
    EXPECT_STREQ(controller.StartStopText(), "Stop &Log");
    // Starting first stops the timer, then starts it with the 2000 ms period stored while logging
    // was stopped.
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"stop", "start 2000"}));
    controller.OnTick();
    controller.OnTick();
    EXPECT_EQ(controller.ElapsedMs(), 4000);
    // Changing the period while logging restarts the timer and drops the 4000 ms already counted.
    // The next four ticks at 1000 ms reach only 4000 of the 5000 ms limit, and the fifth tick
    // stops logging.
    controller.SetIntervalIndex(4);
    EXPECT_EQ(controller.ElapsedMs(), 0);
    EXPECT_EQ(timer.calls.back(), "start 1000");
    for (int tick = 1; tick <= 4; ++tick)
        controller.OnTick();
    EXPECT_TRUE(controller.IsLogging());
    controller.OnTick();
    EXPECT_FALSE(controller.IsLogging());
}

TEST(DataLogControllerTest, StopAndStartAgainResetsTheCount)
{
    FakeTimer timer;
    DataLogController controller(timer);
    // With no interval chosen, each tick adds 1000 ms. Without the reset on restart, the two later
    // ticks would bring the total to 4000 ms, past the 3 s limit.
    controller.SetStopAfterSec(3);
    controller.StartStop();
    controller.OnTick();
    controller.OnTick();
    controller.StartStop();
    EXPECT_EQ(controller.ElapsedMs(), 2000);  // kept while stopped
    controller.StartStop();
    EXPECT_EQ(controller.ElapsedMs(), 0);
    controller.OnTick();
    controller.OnTick();
    EXPECT_TRUE(controller.IsLogging());
}

TEST(DataLogControllerTest, APageBuiltOnlyInPartNeverLogs)
{
    FakeTimer timer;
    DataLogController controller(timer);
    controller.StartStop();
    // Disable stops a running log, makes StartStop and OnTick do nothing, and keeps its message
    // for DisabledMessage.
    controller.Disable("The Data Log lists could not be created.");
    EXPECT_FALSE(controller.IsLogging());
    controller.StartStop();
    EXPECT_FALSE(controller.IsLogging());
    EXPECT_FALSE(controller.OnTick());
    EXPECT_EQ(controller.DisabledMessage(), "The Data Log lists could not be created.");
}

TEST(LogSettingsTest, DefaultsAndLimits)
{
    const char* home = std::getenv("HOME");
    // The copy is taken first because setenv may invalidate the pointer getenv returned. HOME is
    // then put back, or removed if it was unset, so later tests see the environment unchanged.
    const std::string saved = home ? home : "";
    setenv("HOME", "/home/someone", 1);
    LogSettings settings;
    EXPECT_EQ(settings.m_strLogPath, "/home/someone");
    EXPECT_EQ(settings.m_nStopAfterSec, 0);
    EXPECT_EQ(settings.m_nMaxRecords, 10000);
    if (home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");

    struct Case {
        int stopAfter;
        int maxRecords;
        bool valid;
    };
    // Each case sits at one end of an accepted range: stop-after runs from 0 to 999999 and max
    // records from 1 to 99999999, and each invalid case is one step past an end.
    const Case cases[] = {{0, 1, true},      {999999, 99999999, true}, {0, 0, false},
                          {1000000, 1, false}, {-1, 10, false},        {0, 100000000, false}};
    for (const Case& c : cases) {
        settings.m_nStopAfterSec = c.stopAfter;
        settings.m_nMaxRecords = c.maxRecords;
        EXPECT_EQ(settings.IsValid(), c.valid) << c.stopAfter << ", " << c.maxRecords;
    }
}
