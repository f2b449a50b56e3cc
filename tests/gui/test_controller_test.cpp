/*
 * Checks the test window's run controller against a recording double that plays its view,
 * prompter, clock, sleeper and run port, so every call it makes lands in one ordered event list.
 * The free helpers are checked by tables: the rules for ticking test boxes, the requests a combo
 * test becomes, how part launch codes combine, and the run clock's text. The fixture tests drive a
 * start either whole through StartTest or split into BeginStart, RunLaunches and FinishStart. They
 * feed ticks by hand or from inside launches and sleeps, then compare the status text and the
 * order of the stop's steps with fixed lists.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gui/model/TestController.h"

namespace {

// Every call of the controller on its collaborators, in order, as one event list.
struct Recorder : ITestView, ITestPrompter, IRunClock, ISleeper, ITestRunPort {
    // Log lines, launches, sleeps, progress states, messages and stop steps are each appended as a
    // tagged string, so a test can check the whole order with one vector comparison.
    std::vector<std::string> events;
    std::vector<int> cpuCodes{0};  // codes returned by the launches in turn (the last repeats)
    std::vector<int> memCodes{0};
    // Position of the next code that Next hands out from cpuCodes or memCodes.
    size_t cpuCall = 0, memCall = 0;
    bool overclocked = false;
    std::vector<CTestRequest> requests;
    std::string status;
    // These start in the idle state the controller must restore: start and selection enabled, stop
    // disabled.
    bool startEnabled = true, stopEnabled = false, selectionEnabled = true;
    // The window's one-second timer goes on firing while a launch or a pause of the stop runs.
    TestController* ticker = nullptr;
    // Both counts are zero by default, so ticks only come from inside a launch or a pause when a
    // test sets ticker and a count.
    int ticksPerLaunch = 0, ticksPerSleep = 0;
    // Calls Tick on ticker count times, so ticker must be set whenever count is above zero.
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            ticker->Tick();
    }

    void LogInfo(const std::string& line) override { events.push_back("info " + line); }
    void LogError(const std::string& line) override { events.push_back("error " + line); }
    void SetStartStopEnabled(bool start, bool stop) override { startEnabled = start, stopEnabled = stop; }
    void EnableTestSelection(bool enabled) override { selectionEnabled = enabled; }
    void SetStatusText(const std::string& text) override { status = text; }
    void SetBusyCursor(bool) override {}
    void SetTaskbarProgress(int state) override { events.push_back("progress " + std::to_string(state)); }
    void ShowMessage(const std::string& text) override { events.push_back("message " + text); }
    // A fixed time keeps the "Last Run" part of every status string the same, so it can be
    // compared exactly.
    std::string LocalTimeText() override { return "2026/12/17 10:00:00"; }
    // Stands in for the window timer firing during a pause of the stop.
    void SleepMs(int ms) override
    {
        events.push_back("sleep " + std::to_string(ms));
        Ticks(ticksPerSleep);
    }
    void NewRun() override { events.push_back("new run"); }
    // Returns codes[call] and advances call, clamping the index at the last entry. With codes {2,
    // 0}, successive launches get 2, 0, 0, and so on. Each vector must therefore hold at least one
    // code.
    static int Next(const std::vector<int>& codes, size_t& call) { return codes[std::min(call++, codes.size() - 1)]; }
    int LaunchCpu(const CTestRequest& r) override
    {
        requests.push_back(r);
        events.push_back("launch cpu");
        Ticks(ticksPerLaunch);
        return Next(cpuCodes, cpuCall);
    }
    int LaunchMemory(const CTestRequest& r) override
    {
        requests.push_back(r);
        // Pmem and ordinary memory launches both come through LaunchMemory and are told apart only
        // by m_nMemKind.
        events.push_back(r.m_nMemKind == CTestRequest::kMemKindPmem ? "launch pmem" : "launch mem");
        Ticks(ticksPerLaunch);
        return Next(memCodes, memCall);
    }
    void BeginStop() override { events.push_back("begin stop"); }
    void WaitForLaunches() override {}
    bool IsOverclocked() override { return overclocked; }
    void Underclock() override { events.push_back("underclock"); }
    void StopPmax() override { events.push_back("stop pmax"); }
    void EndWorkers() override { events.push_back("end workers"); }
    void KillLeftovers() override { events.push_back("kill leftovers"); }
    void DeletePmemFiles() override { events.push_back("delete pmem"); }
    // Set directly by tests to feed the lost-workload check that Tick makes.
    int started = 0, ended = 0;  // the run's workloads
    int StartedWorkloads() override { return started; }
    int EndedWorkloads() override { return ended; }
};

class TestControllerTest : public ::testing::Test {
protected:
    Recorder rec;
    // rec is declared first, so it is constructed before the controller that takes it in all five
    // roles.
    TestController controller{rec, rec, rec, rec, rec};

    // The default run time is the one the one-minute test counts down from. The trailing core
    // count and sizes match those in the combo table.
    TestController::StartOutcome Start(const TestChoice& choice, RunTimeChoice runTime = {0, 0, 1, false})
    {
        return controller.StartTest(choice, runTime, 28, 64, 128);
    }
    // Returns the events from the first one equal to first; if none matches, find yields end and
    // the result is empty.
    std::vector<std::string> EventsFrom(const std::string& first)
    {
        auto it = std::find(rec.events.begin(), rec.events.end(), first);
        return {it, rec.events.end()};
    }
};

// Ticking a single box clears combo while keeping the ticked single kinds. Ticking combo clears
// every single box. A choice with no single box ticked keeps combo.
TEST(TestSelectionRules, TickingOneKindUnticksTheOther)
{
    TestChoice c;
    c.cpu = c.mem = false;
    c.combo = true;
    c.pmem = true;
    const TestChoice single = AfterSingleTestCheck(c);
    EXPECT_FALSE(single.combo);
    EXPECT_TRUE(single.pmem);
    c.cpu = c.mem = true;
    const TestChoice combo = AfterComboTestCheck(c);
    EXPECT_TRUE(combo.combo);
    EXPECT_FALSE(combo.cpu || combo.mem || combo.pmem);
    TestChoice none;
    none.cpu = false;
    none.combo = true;
    EXPECT_TRUE(AfterSingleTestCheck(none).combo);  // unticking a single box leaves the combo box
}

TEST(ComboRequestTable, PartsFollowTheComboAndTheCoreCounts)
{
    struct Part {
        int kind, test, first, count, power;
    };
    struct Case {
        int combo, c, m, p;
        unsigned maxCores;
        std::vector<Part> parts;  // kind 0 CPU, 1 memory, 2 Pmem; test = the kind's test number
    };
    // Parts sit one after another from the first core and wrap modulo maxCores: combo 2 with 20
    // CPU and 10 memory cores puts Pmem at (20 + 10) mod 28 = 2. The CPU part draws power 90 in
    // combos 1 and 2 and 100 elsewhere. In combos 3 to 6 it is still sent with CPU test 0, and
    // memory starts at core 1. Combo numbers 0 and 7 give no requests.
    const Case cases[] = {
        {1, 16, 12, 0, 28, {{0, 3, 0, 16, 90}, {1, 1, 16, 12, 100}}},
        {1, 16, 12, 0, 16, {{0, 3, 0, 16, 90}, {1, 1, 0, 12, 100}}},  // 16 mod 16
        {2, 12, 8, 8, 28, {{0, 3, 0, 12, 90}, {1, 1, 12, 8, 100}, {2, 2, 20, 8, 100}}},
        {2, 20, 10, 4, 28, {{0, 3, 0, 20, 90}, {1, 1, 20, 10, 100}, {2, 2, 2, 4, 100}}},  // (10 + 20) mod 28
        {3, 0, 12, 12, 28, {{0, 0, 0, 0, 100}, {1, 1, 1, 12, 100}, {2, 2, 13, 12, 100}}},
        {4, 0, 12, 12, 28, {{0, 0, 0, 0, 100}, {1, 1, 1, 12, 100}, {2, 1, 13, 12, 100}}},
        {5, 2, 12, 12, 28, {{0, 0, 1, 2, 100}, {1, 2, 1, 12, 100}, {2, 2, 13, 12, 100}}},
        {6, 0, 27, 5, 28, {{0, 0, 0, 0, 100}, {1, 2, 1, 27, 100}, {2, 1, 0, 5, 100}}},  // 28 mod 28
        {7, 1, 1, 1, 28, {}},
        {0, 1, 1, 1, 28, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE("combo " + std::to_string(tc.combo) + " M " + std::to_string(tc.maxCores));
        const auto requests = ComboRequests(tc.combo, tc.c, tc.m, tc.p, tc.maxCores, 64, 128);
        ASSERT_EQ(requests.size(), tc.parts.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            const CTestRequest& r = requests[i];
            const Part& want = tc.parts[i];
            // Each part is tagged combo mode. It carries size 0 for CPU, the memory size 64 for
            // memory and the Pmem size 128 for Pmem.
            EXPECT_EQ(r.m_nMode, CTestRequest::kModeCombo);
            EXPECT_EQ(r.m_nMemKind, want.kind);
            // A request has three test fields, so the test reads the one matching the part's kind.
            const int test = want.kind == 0 ? r.m_nCpuTest : want.kind == 1 ? r.m_nMemTest : r.m_nPmemTest;
            EXPECT_EQ(test, want.test) << i;
            EXPECT_EQ(r.m_nFirstCore, want.first) << i;
            EXPECT_EQ(r.m_nCoreCount, want.count) << i;
            EXPECT_EQ(r.m_nPowerLevel, want.power) << i;
            EXPECT_EQ(r.m_nSizeMB, want.kind == 0 ? 0 : want.kind == 1 ? 64 : 128) << i;
        }
    }
}

TEST(ComboRequestTable, CombinedCodeReportsAnyFailureThenAnyLaunch)
{
    struct Case {
        std::vector<int> codes;
        int combined;
    };
    // Codes mean what the launch outcome cases below show: 0 launched, 1 failed, 2 launched no
    // workload. Any 1 wins, else any 0, else 2, so an empty list gives 2.
    const Case cases[] = {
        {{1, 0}, 1},     // a failed CPU part is not hidden by a launched memory part
        {{0, 0, 2}, 0},  // a last part with no cores leaves a running combo running
        {{2, 0}, 0},     {{2, 2, 2}, 2}, {{0, 2, 1}, 1}, {{}, 2},
    };
    for (const Case& tc : cases)
        EXPECT_EQ(CombineLaunchCodes(tc.codes), tc.combined);
}

TEST(RunClock, TextAndCounting)
{
    EXPECT_EQ(RunClockText(59), "0 days, 0:00:59");
    // 86400 + 10800 + 240 + 5 = 97445 seconds: one day, then hours unpadded, minutes and seconds
    // in two digits.
    EXPECT_EQ(RunClockText(86400 + 3 * 3600 + 4 * 60 + 5), "1 days, 3:04:05");
    EXPECT_EQ(RunClockText(0), "0 days, 0:00:00");
}

TEST_F(TestControllerTest, OneMinuteCountsDownAndStopsOnTheSixtiethTick)
{
    ASSERT_EQ(Start({}), TestController::StartOutcome::kRunning);
    // The clock starts at 60 and the first tick shows 59.
    EXPECT_FALSE(controller.Tick());
    EXPECT_EQ(rec.status, "Test is running [0 days, 0:00:59]  Last Run: 2026/12/17 10:00:00");
    // Ticks 2 to 59 are 58 more, 59 in all, leaving 1 second.
    for (int tick = 2; tick < 60; ++tick)
        ASSERT_FALSE(controller.Tick()) << tick;
    EXPECT_EQ(controller.ClockSeconds(), 1);
    // The sixtieth tick asks for the stop without showing 0, so the stopped status keeps 0:00:01.
    EXPECT_TRUE(controller.Tick());
    controller.StopTest();
    EXPECT_EQ(rec.status, "Test stopped [0 days, 0:00:01]  Last Run: 2026/12/17 10:00:00");
}

TEST_F(TestControllerTest, LoopForeverCountsUpAndNeverStops)
{
    // With looping set, the days, hours and minutes are ignored and the clock counts up from 0.
    ASSERT_EQ(Start({}, {1, 2, 3, true}), TestController::StartOutcome::kRunning);
    EXPECT_FALSE(controller.Tick());
    EXPECT_EQ(rec.status, "Test is running [0 days, 0:00:01]  Last Run: 2026/12/17 10:00:00");
    for (int tick = 0; tick < 200; ++tick)
        ASSERT_FALSE(controller.Tick());
}

TEST_F(TestControllerTest, CountdownRunsFromTheLaunchesReturnToTheStop)
{
    rec.ticker = &controller;
    rec.ticksPerLaunch = 5;
    rec.ticksPerSleep = 1;
    TestChoice cpuMem;
    cpuMem.mem = true;
    using O = TestController::StartOutcome;
    // The start is driven step by step so the clock can be read after the launches and before
    // FinishStart.
    ASSERT_TRUE(controller.BeginStart(cpuMem, {0, 0, 1, false}, 28, 64, 128));
    ASSERT_EQ(controller.RunLaunches(), O::kRunning);
    EXPECT_EQ(controller.ClockSeconds(), 60) << "ten ticks during the launches";
    EXPECT_EQ(rec.status, "Test is running [0 days, 0:01:00]  Last Run: 2026/12/17 10:00:00");
    controller.FinishStart(O::kRunning);
    // Counting down begins only after FinishStart.
    EXPECT_FALSE(controller.Tick());
    EXPECT_EQ(rec.status, "Test is running [0 days, 0:00:59]  Last Run: 2026/12/17 10:00:00");
    controller.StopTest();  // a tick in each of its pauses
    // Neither the ticks fired in the stop's two pauses nor a tick after the stop moves the clock.
    EXPECT_EQ(controller.ClockSeconds(), 59);
    EXPECT_EQ(rec.status, "Test stopped [0 days, 0:00:59]  Last Run: 2026/12/17 10:00:00");
    EXPECT_FALSE(controller.Tick());
    EXPECT_EQ(controller.ClockSeconds(), 59);
}

TEST_F(TestControllerTest, StartWithNothingTickedEndsAtZeroWhateverTheLastRunShowed)
{
    rec.ticker = &controller;
    rec.ticksPerSleep = 2;
    // The looping run counts its four ticks up to 4; the stop's two pauses then fire four more
    // ticks that are not counted.
    ASSERT_EQ(Start({}, {0, 0, 0, true}), TestController::StartOutcome::kRunning);
    for (int tick = 0; tick < 4; ++tick)
        controller.Tick();
    controller.StopTest();
    EXPECT_EQ(rec.status, "Test stopped [0 days, 0:00:04]  Last Run: 2026/12/17 10:00:00");
    TestChoice none;
    none.cpu = false;
    // A start that launches nothing shows 0:00:00 rather than the previous run's 4 seconds.
    ASSERT_EQ(Start(none, {0, 0, 0, true}), TestController::StartOutcome::kNothingLaunched);
    EXPECT_EQ(rec.status, "Test stopped [0 days, 0:00:00]  Last Run: 2026/12/17 10:00:00");
}

TEST_F(TestControllerTest, EnableRulesFollowTheRunningState)
{
    EXPECT_TRUE(rec.startEnabled && !rec.stopEnabled && rec.selectionEnabled);
    Start({});
    EXPECT_TRUE(!rec.startEnabled && rec.stopEnabled && !rec.selectionEnabled);
    EXPECT_FALSE(controller.BeginStart({}, {}, 28, 64, 128));  // a second start while running does nothing
    controller.StopTest();
    EXPECT_TRUE(rec.startEnabled && !rec.stopEnabled && rec.selectionEnabled);
    EXPECT_FALSE(controller.IsRunning());
}

TEST_F(TestControllerTest, StopStepsInOrder)
{
    struct Case {
        const char* name;
        TestChoice choice;
        bool overclocked;
        std::vector<std::string> stop;
    };
    TestChoice pmax;
    // Index 5 is the sixth CPU entry, Pmax.
    pmax.cpuIndex = 5;
    TestChoice pmem;
    pmem.cpu = false;
    pmem.pmem = true;
    TestChoice combo2;
    combo2.cpu = false;
    combo2.combo = true;
    combo2.comboIndex = 1;
    combo2.comboCpuCores = combo2.comboMemCores = combo2.comboPmemCores = 2;
    const std::vector<std::string> plain = {"info Stopping test... please wait!\n", "sleep 1000", "end workers",
                                            "sleep 1000", "kill leftovers", "progress 0", "info ...done.\n"};
    // Returns a copy of v with more inserted before index at. For example, with(plain, 5, …) puts
    // the Pmem steps after "kill leftovers" and before "progress 0".
    auto with = [](std::vector<std::string> v, size_t at, std::vector<std::string> more) {
        v.insert(v.begin() + static_cast<long>(at), more.begin(), more.end());
        return v;
    };
    // Underclock comes before even the stopping log line, stop pmax comes right after that line,
    // and the Pmem file steps come once leftovers are killed.
    const Case cases[] = {
        {"cpu 1", {}, false, plain},
        {"nTDP overclocked", {}, true, with(plain, 0, {"underclock"})},
        {"pmax", pmax, false, with(plain, 1, {"stop pmax"})},
        {"pmem", pmem, false, with(plain, 5, {"sleep 2000", "delete pmem"})},
        // combo 2 launches Pmem workloads with the Pmem box unticked: their files go too
        {"combo 2", combo2, false, with(plain, 5, {"sleep 2000", "delete pmem"})},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Recorder r;
        r.overclocked = tc.overclocked;
        TestController c{r, r, r, r, r};
        ASSERT_EQ(c.StartTest(tc.choice, {}, 28, 64, 128), TestController::StartOutcome::kRunning);
        // Clearing drops the start's events, so only the stop is compared; "begin stop" is
        // prepended because it comes first in every case.
        r.events.clear();
        c.StopTest();
        std::vector<std::string> want = tc.stop;
        want.insert(want.begin(), "begin stop");
        EXPECT_EQ(r.events, want);
    }
}

TEST_F(TestControllerTest, StopWhileIdleLogsOnlyDone)
{
    // With nothing running there are no pauses and no cleanup steps.
    controller.StopTest();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"begin stop", "info ...done.\n"}));
}

TEST_F(TestControllerTest, LaunchOutcomes)
{
    struct Case {
        const char* name;
        TestChoice choice;
        std::vector<int> cpuCodes, memCodes;
        TestController::StartOutcome outcome;
        std::vector<std::string> lines;  // log lines, launches and messages up to the stop
    };
    TestChoice cpuMem;
    cpuMem.mem = true;
    // Index 2 shows in the log as Memory Test #3; pmemIndex 1 below likewise shows as #2.
    cpuMem.memIndex = 2;
    TestChoice none;
    none.cpu = false;
    TestChoice pmem;
    pmem.cpu = false;
    pmem.pmem = true;
    pmem.pmemIndex = 1;
    TestChoice combo1;
    combo1.cpu = false;
    combo1.combo = true;
    combo1.comboCpuCores = 16;
    combo1.comboMemCores = 12;
    using O = TestController::StartOutcome;
    const Case cases[] = {
        {"cpu and memory", cpuMem, {0}, {0}, O::kRunning,
         {"info CPU Test #1 started.\n", "launch cpu", "info Test launch OK.\n", "info Memory Test #3 started.\n",
          "launch mem", "info Test launch OK.\n"}},
        {"cpu fails: no memory launch", cpuMem, {1}, {0}, O::kStopped,
         {"info CPU Test #1 started.\n", "launch cpu", "error Test launch FAILED.\n"}},
        {"nothing chosen", none, {0}, {0}, O::kNothingLaunched, {}},
        {"pmem", pmem, {0}, {0}, O::kRunning,
         {"info Pmem Test #2 started.\n", "launch pmem", "info Test launch OK.\n"}},
        {"combo: failed cpu part not hidden", combo1, {1}, {0}, O::kStopped,
         {"info Combo Test #1 started.\n", "launch cpu", "launch mem", "error Test launch FAILED.\n"}},
        {"combo: nothing launched", combo1, {2}, {2}, O::kNothingLaunched,
         {"info Combo Test #1 started.\n", "launch cpu", "launch mem", "error Combo Test #1 launched no workload.\n"}},
        {"cpu and memory: neither launches", cpuMem, {2}, {2}, O::kNothingLaunched,
         {"info CPU Test #1 started.\n", "launch cpu", "error CPU Test #1 launched no workload.\n",
          "info Memory Test #3 started.\n", "launch mem", "error Memory Test #3 launched no workload.\n"}},
        {"cpu launches nothing, memory runs", cpuMem, {2}, {0}, O::kRunning,
         {"info CPU Test #1 started.\n", "launch cpu", "error CPU Test #1 launched no workload.\n",
          "info Memory Test #3 started.\n", "launch mem", "info Test launch OK.\n"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Recorder r;
        r.cpuCodes = tc.cpuCodes;
        r.memCodes = tc.memCodes;
        TestController c{r, r, r, r, r};
        EXPECT_EQ(c.StartTest(tc.choice, {}, 28, 64, 128), tc.outcome);
        std::vector<std::string> got;
        // Keeps events up to the stop, dropping a start's bookkeeping ("new run", "progress 1"),
        // so only log lines, launches and messages are compared.
        for (const auto& e : r.events) {
            if (e == "begin stop")
                break;
            if (e != "new run" && e != "progress 1")
                got.push_back(e);
        }
        EXPECT_EQ(got, tc.lines);
        EXPECT_EQ(c.IsRunning(), tc.outcome == O::kRunning);
        const bool message =
            std::find(r.events.begin(), r.events.end(), "message Nothing selected to run.") != r.events.end();
        EXPECT_EQ(message, tc.outcome == O::kNothingLaunched);
        // A start that launched nothing runs the stop first, so its message is the very last
        // event.
        if (tc.outcome == O::kNothingLaunched)  // the stop's two lines come before the message
            EXPECT_EQ(r.events.back(), "message Nothing selected to run.");
    }
}

TEST_F(TestControllerTest, StopRequestedDuringLaunchesStopsWithoutTheMessage)
{
    // The controller pointer is filled in after construction, because the controller needs the
    // recorder first.
    struct StoppingRecorder : Recorder {
        TestController* controller = nullptr;
        int LaunchCpu(const CTestRequest& r) override
        {
            controller->RequestStop();  // the Stop button while the CPU test launches
            Recorder::LaunchCpu(r);
            // Code 2 alone would let the memory test launch next, as a case above shows; the stop
            // request made during the launch is what ends the start as stopped.
            return 2;
        }
    } r;
    TestController c{r, r, r, r, r};
    r.controller = &c;
    TestChoice cpuMem;
    cpuMem.mem = true;
    EXPECT_EQ(c.StartTest(cpuMem, {}, 28, 64, 128), TestController::StartOutcome::kStopped);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "launch mem"), 0);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "message Nothing selected to run."), 0);
    EXPECT_FALSE(c.IsRunning());
    EXPECT_EQ(r.events.back(), "info ...done.\n");
}

}  // namespace

// Workloads that end by themselves show in the status text; once every one has ended (and the
// launches are over) the run says so and stops itself.
TEST_F(TestControllerTest, LostWorkloadsShowAndAllLostStopsTheRun)
{
    TestChoice choice;
    choice.pmem = true;
    choice.cpu = false;
    // All 56 workloads are marked ended before the launches finish.
    ASSERT_TRUE(controller.BeginStart(choice, {0, 0, 0, true}, 28, 64, 128));
    rec.started = 56;
    rec.ended = 56;
    // Still launching: a workload gone early does not end a start that may yet launch more (nor
    // does the clock count yet).
    EXPECT_FALSE(controller.Tick());
    EXPECT_EQ(controller.RunLaunches(), TestController::StartOutcome::kRunning);
    controller.FinishStart(TestController::StartOutcome::kRunning);

    // This first counted tick shows 1 second. Fewer ended than started shows in the status as lost
    // workloads.
    rec.ended = 3;
    EXPECT_FALSE(controller.Tick());
    EXPECT_EQ(rec.status, "Test is running, 3 of 56 workloads lost [0 days, 0:00:01]  Last Run: 2026/12/17 10:00:00");

    rec.ended = 56;
    // Once the launches are over and every started workload has ended, Tick logs the reason and
    // returns true to ask for the stop.
    EXPECT_TRUE(controller.Tick());
    EXPECT_EQ(rec.events.back(), "error All 56 workloads of the test have ended; stopping the test.\n");
    controller.StopTest();
    // The stopped status keeps the lost count and the 2 counted seconds.
    EXPECT_EQ(rec.status, "Test stopped, 56 of 56 workloads lost [0 days, 0:00:02]  Last Run: 2026/12/17 10:00:00");
}

// No thread for the start: the stop runs at once and the log says why.
TEST_F(TestControllerTest, RefusedThreadStopsTheTestAndSaysWhy)
{
    ASSERT_TRUE(controller.BeginStart(TestChoice{}, {0, 0, 1, false}, 28, 64, 128));
    // The system text of the error number goes into the log line; for EAGAIN that is the text
    // checked below.
    controller.StopForRefusedThread(EAGAIN);
    // The message, then the stop's steps.
    EXPECT_GT(EventsFrom("error Cannot start a thread for the test: Resource temporarily unavailable. Stopping the "
                         "test.\n")
                  .size(),
              3u);
    EXPECT_FALSE(controller.IsRunning());
    EXPECT_EQ(rec.events.back(), "info ...done.\n");
}
