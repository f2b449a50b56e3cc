/*
 * Tests the console run in two parts: plain text formatting of times, the countdown and the
 * settings dump, and whole runs driven through ConsoleRun on a started simulated system.
 * FakeLauncher stands in for real workload processes. It records each launch and hands back
 * managers that count how many are alive, so tests can check which slots were launched, with which
 * command words, and that the stop ended them. Runs with no run time block in RunCmdLineTest, so
 * they run on a jthread while the test waits on the launch count and then calls StopCmdLineTest or
 * OnCtrlCSignal. Afterwards the captured output is searched for the lines that matter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleRun.h"
#include "engine/TestConfig.h"
#include "engine/WorkloadLauncher.h"
#include "platform/sim/OCMailbox.h"
#include "support/CounterControls.h"
#include "support/StartedSystemFixture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One recorded call to Launch: the slot's socket and index and the command it was given, stored in
// the order the launches took the lock.
struct LaunchRecord {
    int socket = 0;
    int index = 0;
    WorkloadCommand command;
};

// Records the launches and hands back managers without a process, which count themselves.
class FakeLauncher : public IWorkloadLauncher {
public:
    std::function<void(int launch)> onLaunch;  // on the launching thread, after the launch
    std::function<bool()> stopped;             // a launch while this holds is a fault
    std::chrono::milliseconds launchTime{0};
    std::chrono::milliseconds endTime{0};  // how long ending a manager takes

    // Checks stopped() first, so any launch that begins while the stop holds is counted, then
    // sleeps launchTime to widen the window in which a stop can arrive mid-launch. The record is
    // appended under the mutex because the run may launch from several threads at once. Its
    // position, counted from zero, is the number passed to onLaunch.
    WorkloadStart Launch(const WorkloadSlot& slot, const WorkloadCommand& command, ILogSink*) override
    {
        const int socket = slot.socket;
        const int index = slot.index;
        if (stopped && stopped())
            ++m_afterStop;
        std::this_thread::sleep_for(launchTime);
        int launch;
        {
            std::lock_guard lock(m_mutex);
            launch = static_cast<int>(m_launches.size());
            m_launches.push_back({socket, index, command});
        }
        // Each manager shares the live counter, so the count stays valid even if a manager
        // outlives the launcher.
        auto manager = std::make_unique<Manager>(socket, index, m_live, endTime);
        if (onLaunch)
            onLaunch(launch);
        return WorkloadStart(std::move(manager));
    }
    // Returns a copy taken under the lock, so a test thread can read it while launches go on.
    std::vector<LaunchRecord> Launches() const
    {
        std::lock_guard lock(m_mutex);
        return m_launches;
    }
    size_t Count() const { return Launches().size(); }
    int Live() const { return *m_live; }
    int AfterStop() const { return m_afterStop; }

private:
    // Raises the shared live count when made and lowers it only after sleeping endTime in its
    // destructor. Live() therefore reaches zero only once every handed-back manager is destroyed,
    // and a slow end is visible to anyone reading Live() too early.
    class Manager : public CProcessMgrKLF {
    public:
        Manager(int socket, int index, std::shared_ptr<std::atomic<int>> live, std::chrono::milliseconds endTime)
            : CProcessMgrKLF(CTestConfig::GetInstance()->m_logMutex, socket, index),
              m_live(std::move(live)),
              m_endTime(endTime)
        {
            ++*m_live;
        }
        ~Manager() override
        {
            std::this_thread::sleep_for(m_endTime);
            --*m_live;
        }

    private:
        std::shared_ptr<std::atomic<int>> m_live;
        std::chrono::milliseconds m_endTime;
    };

    mutable std::mutex m_mutex;
    std::vector<LaunchRecord> m_launches;
    std::shared_ptr<std::atomic<int>> m_live = std::make_shared<std::atomic<int>>(0);
    // Atomic because Launch runs on the run's threads while the test reads AfterStop.
    std::atomic<int> m_afterStop{0};
};

// Polls done every millisecond for up to 20 seconds of real time and then asserts it, so a run
// that never reaches the state fails instead of hanging.
void WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(done());
}

// Counts overlapping matches, because each search restarts one past the last hit: "aaa" holds "aa"
// twice. An empty part matches at every position, giving text.size() + 1.
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Replaces each console timestamp (digits, two digits and four digits joined by slashes, then
// h:mm:ss and AM or PM) with <time>, so whole outputs can be compared exactly.
std::string WithoutTimes(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"(\d+/\d\d/\d{4} \d+:\d\d:\d\d [AP]M)"), "<time>");
}

TEST(ConsoleTexts, TimesUseATwelveHourClockThatStartsAtZero)
{
    struct Case {
        int hour, minute, second;
        std::string text;
    };
    const std::vector<Case> cases = {
        {12, 5, 0, "7/24/2018 0:05:00 PM"},  {0, 0, 0, "7/24/2018 0:00:00 AM"},
        {11, 59, 59, "7/24/2018 11:59:59 AM"}, {23, 1, 2, "7/24/2018 11:01:02 PM"},
        {15, 30, 12, "7/24/2018 3:30:12 PM"},
    };
    // tm_year counts from 1900 and tm_mon from zero. The hour prints modulo 12, with PM from 12
    // on, so 12 gives 0 PM rather than 12 PM, 0 gives 0 AM and 15 gives 3 PM.
    for (const auto& c : cases) {
        std::tm t{};
        t.tm_year = 118;
        t.tm_mon = 6;
        t.tm_mday = 24;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(FormatConsoleTime(t), c.text);
    }
}

// Runs longer than a day show their whole hours, never the hours within a day.
TEST(ConsoleTexts, TheCountdownShowsWholeHours)
{
    const std::pair<long long, std::string> cases[] = {
        {0, "0:00:00"},        {5, "0:00:05"},         {3599, "0:59:59"},
        {86399, "23:59:59"},   {86400, "24:00:00"},    {100000, "27:46:40"},
        {2147483647, "596523:14:07"},
    };
    // Hours are seconds / 3600 with no wrap at 24. For example, 100000 s is 27 h (97200 s) plus
    // 2800 s, which is 46 min 40 s. 2147483647, the largest 32-bit int, gives 596523 h with 847 s
    // left, which is 14:07. The trailing " \r" lets each update overwrite the last one on the
    // console.
    for (const auto& [seconds, clock] : cases)
        EXPECT_EQ(FormatTimeElapsed(seconds), "Time Elapsed: " + clock + " \r") << seconds;
}

TEST(ConsoleTexts, SettingsDump)
{
    // Only the fields set below are fixed by the test. The mem and pmem masks and memory power
    // keep their SetDefaults values, which the dump shows as all ones and 100. Masks print as
    // lower-case hex after 0x.
    CCmdLineSettings s;
    s.SetDefaults(2);
    s.m_nCpuTest = 4;
    s.m_nCorePower = 70;
    s.m_nMemTest = 2;
    s.m_nGfxTest = 1;
    s.m_socketMask = 2;
    s.m_cpuCoreMask = 0xF0;
    s.m_nRunTime = 60;
    s.m_szLogPath = "/var/log/klf";
    s.m_nLogLevel = 2;
    EXPECT_EQ(FormatConsoleSettings(s, true), "Current settings:\n"
                                              "       CPU test selected = 4\n"
                                              "       MEM test selected = 2\n"
                                              "       GFX test selected = 1\n"
                                              "             Socket mask = 0x2\n"
                                              "           CPU core mask = 0xf0\n"
                                              "           MEM core mask = 0xffffffffffffffff\n"
                                              "          Pmem core mask = 0xffffffffffffffff\n"
                                              "              Core power = 70\n"
                                              "            Memory power = 100\n"
                                              "                Run time = 60 (sec)\n"
                                              "                Log path = /var/log/klf\n"
                                              "               Log level = 2\n"
                                              "\n");
    // TDP tests and PMAX show no core power; no graphics line without graphics, no log lines without -log.
    for (int test : {1, 2, 6}) {
        // m_nGfxTest is still 1 from above, yet with false as the second argument and an empty log
        // path neither a GFX line nor a Log line appears. The dump still ends with the run time
        // line and a blank line.
        s.m_nCpuTest = test;
        s.m_szLogPath.clear();
        const std::string text = FormatConsoleSettings(s, false);
        EXPECT_NE(text.find("              Core power = TDP\n"), std::string::npos) << test;
        EXPECT_EQ(text.find("GFX"), std::string::npos);
        EXPECT_EQ(text.find("Log"), std::string::npos);
        EXPECT_TRUE(text.ends_with("                Run time = 60 (sec)\n\n"));
    }
}

// A console run in this process on a simulated machine whose clock moves as the run waits.
class ConsoleRunTest : public StartedSystemFixture {
protected:
    std::ostringstream out;
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::unique_ptr<ConsoleRun> run;

    // The config singleton is reset after the system starts, so BuildSocketDefaults and
    // SetDefaults are sized from the started system's socket count. Tests then edit Settings()
    // before calling MakeRun.
    void Start(const std::string& profile = "server", const std::function<void()>& beforeStart = {})
    {
        StartSystem(profile, beforeStart);
        CTestConfig::ResetInstanceForTests();
        Config().BuildSocketDefaults();
        Settings().SetDefaults(static_cast<int>(TheSystem().GetSocketCount()));
        Settings().m_bCmdLineMode = true;
    }
    void TearDown() override
    {
        // The run is destroyed first, while the config and the system it refers to still exist.
        run.reset();
        CTestConfig::ResetInstanceForTests();
        StartedSystemFixture::TearDown();
    }
    CTestConfig& Config() { return *CTestConfig::GetInstance(); }
    CCmdLineSettings& Settings() { return *Config().m_pCmdLine; }
    // The launcher's stopped check holds a raw pointer to this run, so it is valid only until run
    // is reset or replaced. Tests that build a run by hand leave stopped unset.
    ConsoleRun& MakeRun()
    {
        run = std::make_unique<ConsoleRun>(TheSystem(), Settings(), out, launcher);
        launcher->stopped = [r = run.get()] { return r->Stopped(); };
        return *run;
    }
    // RunCmdLineTest and StopCmdLineTest, as start-up calls them.
    void RunToEnd()
    {
        run->RunCmdLineTest();
        run->StopCmdLineTest();
    }
    // Reads only core 0, taken as that socket's turbo state.
    bool TurboEnabled(unsigned socket) { return TheSystem().GetCPUSampler(socket)->GetCPU()->IsCoreTurboEnabled(0); }
};

TEST_F(ConsoleRunTest, WithoutTestsTheRunPrintsItsSettingsAndStops)
{
    Start();
    Settings().m_nCpuTest = 0;
    MakeRun();
    RunToEnd();
    // The settings dump comes first, then the start lines, then the turbo line even with no tests,
    // then "No tests selected", then the stop line. Nothing is launched.
    EXPECT_EQ(WithoutTimes(out.str()), FormatConsoleSettings(Settings(), false) +
                                           "Test Started: <time>\n"
                                           "\nPress <Ctrl-C> to stop test...\n\n"
                                           "\nEnabling turbo...\n"
                                           "No tests selected. Exited!\n"
                                           "\n\nTest Stopped: <time>\n");
    EXPECT_EQ(launcher->Count(), 0u);
}

TEST_F(ConsoleRunTest, CpuTestLaunchesOnTheChosenSocketsAndCoresAndTheStopUndoesIt)
{
    CounterControls beforeRun;
    // The counters are seeded before the model starts, so beforeRun holds the values the stop must
    // restore; the assert after proves the model changed them.
    Start("server", [&] { beforeRun = SeedCounterControls(*machine); });
    ASSERT_NE(ReadCounterControls(*machine), beforeRun) << "the model programs the counters";
    Settings().m_nCpuTest = 3;
    Settings().m_nCorePower = 70;
    // Socket mask 0x2 picks socket 1 alone and core mask 0x5 picks cores 0 and 2. With two threads
    // per core the slot index is core * 2 + thread, giving 0, 1, 4 and 5.
    Settings().m_socketMask = 0x2;
    Settings().m_cpuCoreMask = 0x5;
    // A run time of zero runs until stopped, so RunToEnd blocks on its own thread while this
    // thread waits for four launches and stops the run. RunToEnd's own stop call then follows.
    Settings().m_nRunTime = 0;
    Settings().m_bTurbo = false;
    std::vector<bool> turboWhileLaunching;
    // Records, at each launch, whether either socket had turbo on; with m_bTurbo false every entry
    // must be false.
    launcher->onLaunch = [&](int) { turboWhileLaunching.push_back(TurboEnabled(0) || TurboEnabled(1)); };
    MakeRun();
    std::jthread main([&] { RunToEnd(); });
    WaitFor([&] { return launcher->Count() == 4; });
    run->StopCmdLineTest();
    main.join();

    const auto launches = launcher->Launches();
    ASSERT_EQ(launches.size(), 4u);
    const int positions[] = {0, 1, 4, 5};  // both threads of cores 0 and 2
    for (size_t i = 0; i < launches.size(); ++i) {
        EXPECT_EQ(launches[i].socket, 1);
        EXPECT_EQ(launches[i].index, positions[i]);
        // Command word 7 carries the core power and word 8 the test number.
        EXPECT_EQ(launches[i].command[7], "70") << "power level";
        EXPECT_EQ(launches[i].command[8], "3") << "test";
    }
    EXPECT_EQ(turboWhileLaunching, std::vector<bool>(4, false));
    EXPECT_TRUE(TurboEnabled(0) && TurboEnabled(1)) << "turbo put back";
    // The model lives on after the stop, so only the stop can have put them back.
    EXPECT_EQ(ReadCounterControls(*machine), beforeRun) << "counter controls put back";
    EXPECT_EQ(launcher->Live(), 0) << "workloads left running";
    // The run also stores the chosen CPU test in the config.
    EXPECT_EQ(Config().m_nCpuTestType, 3);
    const std::string text = out.str();
    // The test thread prints beside the countdown (the run's waits pass at once on the stepped
    // clock), so only the order of the two lines is fixed.
    const size_t turboLine = text.find("\nDisabling turbo...\n");
    ASSERT_NE(turboLine, std::string::npos) << text;
    EXPECT_NE(text.find("CPU Test #3 started.\n", turboLine), std::string::npos) << text;
    EXPECT_EQ(text.find("Deleting pmem file"), std::string::npos);
}

// Logs that cannot be made refuse the run at once: nothing launched, turbo untouched, no stop lines.
TEST_F(ConsoleRunTest, LogsThatCannotBeMadeRefuseTheRunBeforeAnythingStarts)
{
    TempFolder logs{"klflog"};
    Start();
    Settings().m_nCpuTest = 3;
    Settings().m_nMemTest = 1;
    Settings().m_nRunTime = 0;
    Settings().m_bTurbo = false;
    Settings().m_szLogPath = (logs.Path() / "missing").string();
    std::ostringstream err;
    // Built by hand to pass an error stream, and run without a jthread because the refused run
    // returns from RunCmdLineTest at once.
    run = std::make_unique<ConsoleRun>(TheSystem(), Settings(), out, launcher, &err);
    RunToEnd();
    const std::string cpuLog = (logs.Path() / "missing").string() + "/";
    // The CPU log name is two digit groups followed by _cpu_klflog.csv inside the missing folder;
    // the system's reason goes to err.
    EXPECT_TRUE(std::regex_match(out.str(), std::regex("Error creating log file: " + cpuLog + R"(\d{8}_\d{6}_cpu_klflog\.csv\n)")))
        << out.str();
    EXPECT_TRUE(err.str().ends_with(": No such file or directory\n")) << err.str();
    EXPECT_EQ(launcher->Count(), 0u);
    // Turbo is unchanged although m_bTurbo is false, and LogLost, not LoadLost, reports the
    // refusal.
    EXPECT_TRUE(TurboEnabled(0) && TurboEnabled(1));
    EXPECT_TRUE(run->LogLost());
    EXPECT_FALSE(run->LoadLost());
}

TEST_F(ConsoleRunTest, TheCountdownShowsTheRunTimeDownToZeroThenStops)
{
    Start("desktop-gfx");
    Settings().m_nCpuTest = 0;
    Settings().m_nGfxTest = 1;  // starts nothing, but is a test
    Settings().m_nRunTime = 2;
    MakeRun();
    RunToEnd();
    const std::string text = WithoutTimes(out.str());
    // On the stepped clock a run time of 2 prints three countdown lines, for 2, 1 and 0, each
    // ending in \r. They come right after the turbo line and before the stop line.
    EXPECT_TRUE(text.ends_with("\nEnabling turbo...\n"
                               "Time Elapsed: 0:00:02 \rTime Elapsed: 0:00:01 \rTime Elapsed: 0:00:00 \r"
                               "\n\nTest Stopped: <time>\n"))
        << text;
    EXPECT_NE(text.find("       GFX test selected = 1\n"), std::string::npos);
}

TEST_F(ConsoleRunTest, MemoryAndPmemTestsLaunchByTheirMasksAndTheStopDeletesTheScratchFiles)
{
    Start();
    TempFolder pmem{"klfpmem"};
    Settings().m_nCpuTest = 0;
    Settings().m_nMemTest = 2;
    Settings().m_nPmemTest = 1;
    Settings().m_nMemPower = 60;
    // Socket mask 0x2 picks socket 1. The memory mask 0x1 puts memory on core 0 and the pmem mask
    // 0x2 puts pmem on core 1. The pmem path is set for index 1 only.
    Settings().m_socketMask = 0x2;
    Settings().m_memCoreMask = 0x1;
    Settings().m_pmemCoreMask = 0x2;
    Settings().m_pmemPaths[1] = pmem.Path().string();
    Settings().m_nRunTime = 0;
    // The stop must delete the three scratch names. The kept names, two in the same pattern but
    // with 28 or with PmemFile0 and one unrelated file, must survive.
    const std::vector<std::string> scratch = {"KLF_PmemFile1_0_0.tmp", "KLF_PmemFile1_1_1.tmp", "KLF_PmemFile1_27_1.tmp"};
    const std::vector<std::string> kept = {"KLF_PmemFile1_28_0.tmp", "KLF_PmemFile0_0_0.tmp", "other.tmp"};
    for (const auto& name : scratch)
        std::ofstream(pmem.Path() / name) << "x";
    for (const auto& name : kept)
        std::ofstream(pmem.Path() / name) << "x";
    MakeRun();
    std::jthread main([&] { RunToEnd(); });
    WaitFor([&] { return launcher->Count() == 2; });
    run->StopCmdLineTest();
    main.join();

    const auto launches = launcher->Launches();
    ASSERT_EQ(launches.size(), 2u);
    // The memory and Pmem threads run side by side: tell their launches apart by kind.
    const bool memoryFirst = launches[0].command[2] == "0";
    const WorkloadCommand& memory = launches[memoryFirst ? 0 : 1].command;
    // Word 3 is the pmem folder or "nopath", 4 the socket, 5 the core, 11 the block or file size
    // from the config, 12 memory power and 14 the test number.
    EXPECT_EQ(memory[0], "ravmem");
    EXPECT_EQ(memory[2], "0");
    EXPECT_EQ(memory[3], "nopath");
    EXPECT_EQ(memory[4], "1") << "socket";
    EXPECT_EQ(memory[5], "0") << "core";
    EXPECT_EQ(memory[11], std::to_string(Config().m_nMemBlockSizeMB));
    EXPECT_EQ(memory[12], "60");
    EXPECT_EQ(memory[14], "2");
    const WorkloadCommand& pmemCommand = launches[memoryFirst ? 1 : 0].command;
    EXPECT_EQ(pmemCommand[2], "1");
    EXPECT_EQ(pmemCommand[3], pmem.Path().string());
    EXPECT_EQ(pmemCommand[4], "1");
    EXPECT_EQ(pmemCommand[5], "1");
    EXPECT_EQ(pmemCommand[11], std::to_string(Config().m_nPmemFileSizeMB));
    EXPECT_EQ(pmemCommand[14], "1");
    EXPECT_EQ(launcher->Live(), 0);

    const std::string text = out.str();
    EXPECT_NE(text.find("Memory Test #2 started.\n"), std::string::npos);
    EXPECT_NE(text.find("Pmem Test #1 started.\n"), std::string::npos);
    // Two sockets of 28 cores with two threads each; a line for every name, present or not.
    EXPECT_EQ(Occurrences(text, "Deleting pmem file...\n"), 112u);
    EXPECT_TRUE(text.ends_with("Deleting pmem file...\n"));
    for (const auto& name : scratch)
        EXPECT_FALSE(fs::exists(pmem.Path() / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(pmem.Path() / name)) << name;
}

TEST_F(ConsoleRunTest, TheStopRunsOnceEveryCallerWaitsForItAndNoLaunchFollowsIt)
{
    Start();
    Settings().m_nCpuTest = 3;
    Settings().m_nRunTime = 0;
    // A slow launch and a slow end widen both windows. Stops arrive while launches are still
    // going, and any caller that returned before the end finished would see a live count above
    // zero.
    launcher->launchTime = 2ms;
    launcher->endTime = 5ms;
    MakeRun();
    std::jthread main([&] { RunToEnd(); });
    // Waiting for at least 10 launches makes sure the run is mid-launch when the stops arrive.
    WaitFor([&] { return launcher->Count() >= 10; });

    std::vector<int> liveWhenReturned(4, -1);
    std::vector<std::jthread> callers;
    for (size_t i = 0; i < liveWhenReturned.size(); ++i) {
        // Three callers stop the run and one signals Ctrl-C. The first gets a 20 ms head start so
        // the others arrive while its stop is under way. Each caller records the live count the
        // moment its call returns.
        callers.emplace_back([&, i] {
            if (i == 3)
                run->OnCtrlCSignal();
            else
                run->StopCmdLineTest();
            liveWhenReturned[i] = launcher->Live();
        });
        if (i == 0)
            std::this_thread::sleep_for(20ms);
    }
    // Clearing the vector joins every caller's jthread before the checks.
    callers.clear();
    main.join();
    const size_t launched = launcher->Count();
    // 112 is every slot of both sockets, so fewer shows the stop cut the launches short. The 50 ms
    // sleep then confirms that nothing more launches.
    EXPECT_LT(launched, 112u) << "the stop did not end the launches";
    EXPECT_EQ(liveWhenReturned, std::vector<int>(4, 0)) << "a caller returned before the workloads were ended";
    EXPECT_EQ(launcher->AfterStop(), 0) << "a launch started after the stop began";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(launcher->Count(), launched);

    const std::string text = out.str();
    EXPECT_EQ(Occurrences(text, "Test Stopped"), 1u);
    EXPECT_EQ(Occurrences(text, "Ctrl-C pressed. Exiting..."), 1u);
    // A stop after the run has stopped adds no second stop line.
    run->StopCmdLineTest();
    EXPECT_EQ(Occurrences(out.str(), "Test Stopped"), 1u);
}

TEST_F(ConsoleRunTest, CtrlCDuringTheCountdownEndsItWithoutAFurtherLine)
{
    Start();
    // Socket mask and core mask 0x1 give socket 0, core 0, two threads, hence two launches. The
    // 100 ms wait lets the countdown start printing before Ctrl-C.
    Settings().m_nCpuTest = 5;
    Settings().m_cpuCoreMask = 0x1;
    Settings().m_socketMask = 0x1;
    Settings().m_nRunTime = 0;
    MakeRun();
    std::jthread main([&] { RunToEnd(); });
    WaitFor([&] { return launcher->Count() == 2; });
    std::this_thread::sleep_for(100ms);
    run->OnCtrlCSignal();
    main.join();

    const std::string text = out.str();
    const size_t ctrlC = text.find("\n\nCtrl-C pressed. Exiting...\n");
    ASSERT_NE(ctrlC, std::string::npos);
    // No countdown line may follow the Ctrl-C line, while the stop line still does.
    EXPECT_EQ(text.find("Time Elapsed", ctrlC), std::string::npos);
    EXPECT_NE(text.find("\n\nTest Stopped: ", ctrlC), std::string::npos);
    EXPECT_EQ(launcher->Live(), 0);
}

TEST_F(ConsoleRunTest, NearTdpOffsetIsUndoneAfterTheRaiseHasEnded)
{
    Start("ws");  // a non-production part: the offset applies
    // The simulated mailbox records each command sent and the voltage setting it leaves.
    auto mailbox = platform::sim::OCMailbox::Install(*machine);
    Settings().m_nCpuTest = 2;
    Settings().m_nRunTime = 0;
    MakeRun();
    std::jthread main([&] { RunToEnd(); });
    // Stop while the offset is still being raised.
    WaitFor([&] { return mailbox->Commands().size() >= 40; });
    run->StopCmdLineTest();
    main.join();

    // The stop comes mid-raise. The last command's data must equal every core's setting on socket
    // 0 and the setting read with index 2, so no raise step lands after the undo.
    const auto commands = mailbox->Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().command, 0x80000211u);
    EXPECT_EQ(commands.back().data, 0x200000u);
    const unsigned cores = TheSystem().GetCPUSampler(0)->GetCPU()->GetCoreCount();
    for (unsigned c = 0; c < cores; ++c)
        EXPECT_EQ(mailbox->VoltageSetting(0, 0, static_cast<int>(c)), 0x200000u) << "core " << c;
    EXPECT_EQ(mailbox->VoltageSetting(0, 2), 0x200000u);
}

TEST_F(ConsoleRunTest, TurboIsTouchedOnlyWithDashBAndEachSocketGetsItsOwnStateBack)
{
    struct Case {
        std::optional<bool> turbo;
        const char* line;
    };
    // nullopt leaves each socket as it is, so during the run socket 0 is on and socket 1 off. true
    // or false sets both sockets alike.
    const Case cases[] = {
        {std::nullopt, "\nLeaving turbo as it is...\n"},
        {true, "\nEnabling turbo...\n"},
        {false, "\nDisabling turbo...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Start();
        // The sockets differ: socket 0 on, socket 1 off.
        TheSystem().GetCPUSampler(1)->GetCPU()->SetCoreTurbo(0, false);
        Settings().m_nCpuTest = 3;
        Settings().m_nRunTime = 0;
        Settings().m_bTurbo = c.turbo;
        std::vector<std::pair<bool, bool>> whileLaunching;
        launcher->onLaunch = [&](int) { whileLaunching.emplace_back(TurboEnabled(0), TurboEnabled(1)); };
        // Each pass restarts the system and clears the output, so the turbo line found belongs to
        // this case.
        out.str("");
        MakeRun();
        std::jthread main([&] { RunToEnd(); });
        WaitFor([&] { return launcher->Count() >= 1; });
        run->StopCmdLineTest();
        main.join();

        ASSERT_FALSE(whileLaunching.empty());
        const std::pair<bool, bool> expected = c.turbo ? std::pair{*c.turbo, *c.turbo} : std::pair{true, false};
        EXPECT_EQ(whileLaunching.front(), expected) << "turbo during the run";
        EXPECT_TRUE(TurboEnabled(0)) << "socket 0 after the stop";
        EXPECT_FALSE(TurboEnabled(1)) << "socket 1 after the stop";
        EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
        // The run is dropped and the launcher replaced, so the next pass starts with no launches
        // recorded.
        run.reset();
        launcher = std::make_shared<FakeLauncher>();
    }
}

}  // namespace
