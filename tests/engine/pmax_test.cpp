/*
 * Tests the PMAX cycle of CTestRunner. The cycle launches one workload per logical processor
 * through a RecordingLauncher, waits until all of them connect, sends each a single "GO", waits
 * the post-run time, ends the workloads and repeats after the idle time. Most tests start a small
 * simulated machine with short timings and start the cycle. They watch the info and error log
 * lines and the launcher's records, and then stop, checking that no managers, run directory or
 * environment entry are left. Other cases cover failed and refused launches, refused threads, a
 * pipe that cannot be made, a processor with no PMAX workload, the random post-run draw and, when
 * built, the real workloads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/PMaxThread.h"
#include "engine/TestRunner.h"
#include "platform/posix/LocalPipe.h"
#include "platform/posix/ProcessIdentity.h"
#include "support/LogCapture.h"
#include "support/RecordingLauncher.h"
#include "support/RunnerFixture.h"
#include "support/RefusingStarter.h"

namespace {

using namespace std::chrono_literals;
using Argv = std::vector<std::string>;

// The terminating NUL is part of the message; ClientsReleased counts only clients whose message
// equals this exactly.
const std::vector<char> kGo{'G', 'O', '\0'};

class PmaxTest : public RunnerFixture {
protected:
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    LogCapture log;

    // Set again in StartCase, because StartCase replaces the launcher.
    void SetUp() override { launcher->pmaxClients = true; }
    // A case of a table: a fresh launcher and log, and a fresh machine.
    void StartCase()
    {
        // A fresh launcher, so launches, clients and losses from the previous case do not count in
        // this one.
        launcher = std::make_shared<RecordingLauncher>();
        launcher->pmaxClients = true;
        log.lines.clear();
        StartSmallServer();
    }
    // Two sockets of 2 cores, 4 logical processors each; short timings.
    void StartSmallServer()
    {
        // Eight logical processors, so a single cycle launches 8 workloads.
        StartMachine(SmallServer(2));
        Config().m_nPmaxPreSyncMs = 20;
        Config().m_nPmaxPostRunMs = 50;
        // An idle time of 0 repeats the cycle at once, and the 20 ms and 50 ms waits keep each
        // cycle short.
        Config().m_nPmaxIdleSec = 0;
    }
    static CTestRequest Pmax(int test)
    {
        CTestRequest r;
        r.m_nCpuTest = test;
        return r;
    }
    size_t InfoLinesStartingWith(const std::string& prefix)
    {
        log.DrainNow();
        size_t count = 0;
        for (const auto& text : log.Texts(kLogColourInfo))
            count += text.rfind(prefix, 0) == 0;
        return count;
    }
    size_t ClientsReleased() const
    {
        size_t count = 0;
        for (const auto& c : launcher->Clients())
            count += c.message == kGo;
        return count;
    }
    // A stop ends every wait of the cycle at once: milliseconds, even sanitized on a loaded
    // machine. The bound is far above that, and below the waits a stop must cut short (a 60 s
    // pre-spike wait, a post-spike wait that never ends or lasts up to 29 s, a barrier held by a
    // workload that never connects).
    static constexpr std::chrono::seconds kPromptStop{5};
    // Stops the cycle; how long the stop took.
    static std::chrono::steady_clock::duration TimedStop(CTestRunner& runner)
    {
        const auto begun = std::chrono::steady_clock::now();
        runner.StopPmaxTest();
        return std::chrono::steady_clock::now() - begun;
    }
    static bool NothingOfTheCycleLeft(const std::filesystem::path& runDirectory)
    {
        // The run directory is gone from disk, and the environment no longer names one.
        return !std::filesystem::exists(runDirectory) && platform::RunDirectoryFromEnvironment().empty();
    }
};

struct CycleCase {
    int test;
    int syncAfterRun;
    const char* name;
};

TEST_F(PmaxTest, EachCycleReleasesEveryWorkloadWithOneGoAndTheCycleRepeats)
{
    // Test 6 runs with sync-after-run and test 7 without, so both spike-thread paths are covered.
    const CycleCase cases[] = {{6, 1, "PMAX"}, {7, 0, "PMAX.App"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        Config().m_bPmaxSyncAfterRun = c.syncAfterRun;
        CTestRunner runner(&log.queue, false, launcher);
        ASSERT_EQ(runner.StartPmaxTest(Pmax(c.test)), CTestRunner::kLaunched);
        const auto runDirectory = platform::RunDirectoryFromEnvironment();
        ASSERT_FALSE(runDirectory.empty());
        const std::string name = c.name;
        const std::string idleLine = "Waiting for " + name + " Idle time... 0 sec\n";
        // Two idle lines mean two full cycles ran, which is what the 16 client checks below rely
        // on.
        ASSERT_TRUE(launcher->WaitUntil([&] { return InfoLinesStartingWith(idleLine) >= 2; }));
        runner.StopPmaxTest();

        // Two cycles of 8: every workload read exactly one "GO", and nothing else.
        const auto clients = launcher->Clients();
        // 16 clients make two cycles of 8.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(clients.at(i).message, kGo) << i;
        const auto launches = launcher->Launches();
        const std::string test = std::to_string(c.test);
        EXPECT_EQ(launches.at(7).command, (Argv{"ravcore", "QVN_DERO_KLF", "0", "1", "3", "2", "1", "100", test, "1",
                                                "0", "1", "3"}));
        // Launch 8 opens the second cycle and repeats the first cycle's command exactly.
        EXPECT_EQ(launches.at(8).command, launches.at(0).command);

        EXPECT_GE(InfoLinesStartingWith("Waiting for " + name + " Spike pre-sync... 20 msec\n"), 2u);
        EXPECT_GE(InfoLinesStartingWith("Waiting for " + name + " Spike post-run... 50 msec \n"), 2u);
        // With sync-after-run each cycle has a spike thread of its own, and only the first logs starts.
        const size_t starts = InfoLinesStartingWith("Starting " + name + " Test... cpu:1, core:1, thread:1\n");
        if (c.syncAfterRun)
            EXPECT_EQ(starts, 1u);
        else
            EXPECT_GE(starts, 2u);
        EXPECT_EQ(launcher->LiveManagers(), 0);
        EXPECT_TRUE(NothingOfTheCycleLeft(runDirectory));
        // Called by hand so the next case's StartCase begins from an ended machine; gtest calls it
        // once more after the test.
        TearDown();
    }
}

TEST_F(PmaxTest, NoGoUntilEveryWorkloadHasConnectedAndAStopEndsTheWait)
{
    StartSmallServer();
    Config().m_nPmaxPreSyncMs = 0;
    // Only 7 of the 8 clients ever connect, so the barrier never opens.
    launcher->silentLaunch = 7;
    CTestRunner runner(&log.queue, false, launcher);
    ASSERT_EQ(runner.StartPmaxTest(Pmax(6)), CTestRunner::kLaunched);
    const auto runDirectory = platform::RunDirectoryFromEnvironment();
    ASSERT_TRUE(launcher->WaitUntil([&] {
        size_t connected = 0;
        for (const auto& c : launcher->Clients())
            connected += c.connected;
        return connected == 7;
    }));
    // Gives a premature GO time to show before the count is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ClientsReleased(), 0u);

    // The stop must cut short the barrier wait, which would otherwise last forever.
    EXPECT_LT(TimedStop(runner), kPromptStop);
    EXPECT_EQ(ClientsReleased(), 0u);
    EXPECT_EQ(launcher->LiveManagers(), 0);
    EXPECT_TRUE(NothingOfTheCycleLeft(runDirectory));
}

TEST_F(PmaxTest, FailedLaunchIsReportedAndTheCycleGoesOnWithTheOthers)
{
    StartSmallServer();
    // The third launch (index 2) fails with EAGAIN, and the start reports kLaunchFailed, yet the
    // cycle keeps the workloads that did start.
    launcher->failLaunch = 2;
    CTestRunner runner(&log.queue, false, launcher);
    EXPECT_EQ(runner.StartPmaxTest(Pmax(6)), CTestRunner::kLaunchFailed);
    log.DrainNow();
    EXPECT_EQ(log.Texts(kLogColourError), (std::vector<std::string>{"StartProcess() failed. Cannot start ravcore: Resource temporarily unavailable\n"}));
    // Socket 0 stopped at its third launch; socket 1 got all four.
    std::vector<std::pair<int, int>> first;
    for (size_t i = 0; i < 7; ++i)
        first.emplace_back(launcher->Launches().at(i).socket, launcher->Launches().at(i).index);
    EXPECT_EQ(first, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    // Six workloads started: two on socket 0 before its failure and four on socket 1. Each must
    // still get its GO.
    EXPECT_TRUE(launcher->WaitUntil([&] { return ClientsReleased() >= 6; }));
    runner.StopPmaxTest();
    EXPECT_EQ(launcher->LiveManagers(), 0);
}

TEST_F(PmaxTest, LaunchRefusedBecauseTheStopBeganEndsTheCycleSilently)
{
    StartSmallServer();
    // The fourth launch is refused as if a stop had begun. The start still reports kLaunched, but
    // no error is logged and no pre-spike wait or further cycle follows.
    launcher->closeAtLaunch = 3;
    CTestRunner runner(&log.queue, false, launcher);
    EXPECT_EQ(runner.StartPmaxTest(Pmax(6)), CTestRunner::kLaunched);
    std::this_thread::sleep_for(200ms);
    log.DrainNow();
    EXPECT_TRUE(log.Texts(kLogColourError).empty());
    EXPECT_EQ(InfoLinesStartingWith("Waiting for PMAX"), 0u) << "no pre-spike wait, no further cycle";
    EXPECT_EQ(launcher->Launches().size(), 4u);
    EXPECT_EQ(launcher->LiveManagers(), 0) << "the three started are ended with the cycle";
    runner.StopPmaxTest();
}

TEST_F(PmaxTest, APipeThatCannotBeMadeEndsTheCycleAndIsReportedAsALoss)
{
    StartSmallServer();
    // Something that is not a socket already stands at the first pipe's name.
    launcher->onLaunch = [](int launch) {
        if (launch == 0)
            std::filesystem::create_directory(std::filesystem::path(std::getenv("KLF_RUN_DIR")) / "klfpipe0_0");
    };
    CTestRunner runner(&log.queue, false, launcher);
    EXPECT_EQ(runner.StartPmaxTest(Pmax(6)), CTestRunner::kLaunched);
    ASSERT_TRUE(launcher->WaitUntil([&] { return !launcher->Losses().empty(); }));
    // The failed pipe ends the cycle, so every workload it launched must end.
    EXPECT_TRUE(launcher->WaitUntil([&] { return launcher->LiveManagers() == 0; })) << "the cycle's workloads end";
    EXPECT_EQ(launcher->Losses().front().rfind("Error: Cannot create pipe klfpipe0_0: ", 0), 0u)
        << launcher->Losses().front();
    log.DrainNow();
    ASSERT_EQ(log.Texts(kLogColourError).size(), 1u);
    EXPECT_EQ(log.Texts(kLogColourError)[0].rfind("Cannot create pipe klfpipe0_0: ", 0), 0u);
    EXPECT_EQ(InfoLinesStartingWith("Waiting for PMAX Spike post-run"), 0u) << "no spike without its pipes";
    // Eight launches are one full cycle; the failure stops any second cycle from starting.
    EXPECT_EQ(launcher->Launches().size(), 8u) << "no further cycle";
    runner.StopPmaxTest();
}

TEST_F(PmaxTest, PellumAndQuennorPartsRunTheSpikeWorkload)
{
    StartMachine("legacy-ep");
    // A one-minute pre-spike wait keeps the cycle from moving on while the launches are inspected.
    Config().m_nPmaxPreSyncMs = 60000;
    CTestRunner runner(&log.queue, false, launcher);
    ASSERT_EQ(runner.StartPmaxTest(Pmax(7)), CTestRunner::kLaunched);
    // Logical processor 30: socket 1, position 6 of 24, group 1, bit 6.
    EXPECT_EQ(launcher->Launches().at(30).command,
              (Argv{"ravspike", "QVN_DERO_KLF", "1", "1", "6", "12", "1", "100", "7", "1", "6"}));
    runner.StopPmaxTest();
}

TEST_F(PmaxTest, ProcessorWithoutAPmaxWorkloadEndsTheCycleWithAMessage)
{
    StartMachine("other-vendor");
    CTestRunner runner(&log.queue, false, launcher);
    EXPECT_EQ(runner.StartPmaxTest(Pmax(6)), CTestRunner::kLaunchFailed);
    log.DrainNow();
    EXPECT_EQ(log.Texts(kLogColourError), (std::vector<std::string>{"No PMAX workload for the processor of CPU 0.\n"}));
    // Gives a spike thread time to launch something if one had been started.
    std::this_thread::sleep_for(100ms);  // no spike thread follows
    EXPECT_TRUE(launcher->Launches().empty());
    runner.StopPmaxTest();
}

struct PostRunCase {
    int postRunMs;
    int random;
};

TEST_F(PmaxTest, LongPostRunKeepsTheWorkloadsUntilTheStop)
{
    // A post-run of 0 waits forever, while a random post-run replaces the configured 50 ms with a
    // draw.
    const PostRunCase cases[] = {{0, 0}, {50, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.random);
        StartCase();
        Config().m_nPmaxPostRunMs = c.postRunMs;
        Config().m_bPmaxRandomPostRun = c.random;
        CTestRunner runner(&log.queue, false, launcher);
        ASSERT_EQ(runner.StartPmaxTest(Pmax(6)), CTestRunner::kLaunched);
        ASSERT_TRUE(log.WaitForText(kLogColourInfo, "Waiting for PMAX Spike post-run... "));
        const std::string line = log.Texts(kLogColourInfo).back();
        if (c.random) {
            // A whole number of seconds from 1 to 29.
            const int ms = std::atoi(line.c_str() + std::strlen("Waiting for PMAX Spike post-run... "));
            EXPECT_EQ(ms % 1000, 0) << line;
            EXPECT_GE(ms, 1000) << line;
            EXPECT_LE(ms, 29000) << line;
            // The random wait is logged with a trailing space before the line end, unlike the
            // forever case.
            EXPECT_EQ(line.substr(line.size() - 7), " msec \n");
        } else {
            EXPECT_EQ(line, "Waiting for PMAX Spike post-run... 0 msec (Loop Forever)\n");
        }
        std::this_thread::sleep_for(200ms);
        // After 200 ms all 8 workloads are still alive, held by the post-run wait until the stop.
        EXPECT_EQ(launcher->LiveManagers(), 8);
        EXPECT_LT(TimedStop(runner), kPromptStop);
        EXPECT_EQ(launcher->LiveManagers(), 0);
        TearDown();
    }
}

// A draw of 0 would hold every core at full load until someone stops the test.
TEST(PmaxPostRunDraw, EverySeedDrawsAWholeSecondFromOneToTwentyNine)
{
    std::set<int> drawn;
    for (unsigned seed = 0; seed < 5000; ++seed) {
        // Each seed gives one fixed draw; across 5000 seeds every value from 1 to 29 must appear.
        const int ms = RandomPostRunMs(seed);
        ASSERT_EQ(ms % 1000, 0) << seed;
        ASSERT_GE(ms, 1000) << seed;
        ASSERT_LE(ms, 29000) << seed;
        drawn.insert(ms / 1000);
    }
    EXPECT_EQ(drawn.size(), 29u) << "every second from 1 to 29, both ends included";
}

TEST_F(PmaxTest, RealWorkloadsSpikeOnGoEveryCycleAndAStopInThePreSpikeWaitEndsThem)
{
    if (!WorkloadsBuilt())
        GTEST_SKIP() << "KLF_BIN_DIR does not hold the workloads";
    // Selects the simulated machine for the workloads started in this test; ScopedEnvironment puts
    // the old value back afterwards.
    ScopedEnvironment machineChoice("KLF_MACHINE", "sim:server");
    StartSmallServer();
    Config().m_nPmaxPostRunMs = 300;
    launcher->pmaxClients = false;
    // Real workload processes replace the launcher's simulated clients.
    launcher->startProcesses = true;
    CTestRunner runner(&log.queue, false, launcher);
    ASSERT_EQ(runner.StartPmaxTest(Pmax(6)), CTestRunner::kLaunched);
    const auto runDirectory = platform::RunDirectoryFromEnvironment();
    auto released = [&] {
        log.DrainNow();
        size_t count = 0;
        for (const auto& text : log.Texts(kLogColourOutput))
            count += text.find("GO received, spike started") != std::string::npos;
        return count;
    };
    // 16 GO messages make two full cycles of 8. On failure the whole log is printed.
    ASSERT_TRUE(launcher->WaitUntil([&] { return released() >= 16; }, 30s)) << [&] {
        std::string all;
        for (const auto& l : log.lines)
            all += l.text;
        return all;
    }();

    // The next spike thread reads the long pre-spike time; stop while it waits.
    Config().m_nPmaxPreSyncMs = 60000;
    ASSERT_TRUE(log.WaitForText(kLogColourInfo, "Waiting for PMAX Spike pre-sync... 60000 msec", 20s));
    const size_t before = released();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(TimedStop(runner), kPromptStop);
    // No workload receives a GO after the stop.
    EXPECT_EQ(released(), before);
    for (pid_t pid : launcher->Pids())
        EXPECT_TRUE(ProcessGone(pid)) << pid;
    EXPECT_TRUE(NothingOfTheCycleLeft(runDirectory));
}

// Whether the process has ended (a zombie not yet reaped, or gone).
bool ProcessEnded(pid_t pid)
{
    // No stat means the process is gone. 'Z' is a zombie not yet reaped and 'X' a dead one.
    const auto stat = platform::ReadProcessStat("/proc", pid);
    return !stat || stat->state == 'Z' || stat->state == 'X';
}

TEST_F(PmaxTest, EndOfASpikeKillsEveryWorkloadBeforeReapingAny)
{
    if (!WorkloadsBuilt())
        GTEST_SKIP() << "KLF_BIN_DIR does not hold the workloads";
    ScopedEnvironment machineChoice("KLF_MACHINE", "sim:server");
    StartSmallServer();
    Config().m_nPmaxPostRunMs = 200;
    launcher->pmaxClients = false;
    launcher->startProcesses = true;
    // At the first close of the first cycle every other workload of the cycle has been killed.
    std::mutex mutex;
    std::vector<pid_t> stillRunning;
    bool checked = false;
    // Runs at every close, but only the first close checks. The mutex guards the fields the test
    // reads after the stop.
    launcher->onClose = [&](pid_t closing) {
        std::lock_guard lock(mutex);
        if (checked)
            return;
        checked = true;
        const auto pids = launcher->Pids();
        // The first 8 pids belong to the first cycle.
        for (size_t i = 0; i < 8 && i < pids.size(); ++i) {
            if (pids[i] == closing)
                continue;
            // A wait, not a bound: long enough for a loaded machine to reap a killed process.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!ProcessEnded(pids[i]) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            if (!ProcessEnded(pids[i]))
                stillRunning.push_back(pids[i]);
        }
    };
    CTestRunner runner(&log.queue, false, launcher);
    ASSERT_EQ(runner.StartPmaxTest(Pmax(6)), CTestRunner::kLaunched);
    ASSERT_TRUE(log.WaitForText(kLogColourInfo, "Waiting for PMAX Spike post-run... 200 msec", 30s));
    Config().m_nPmaxPreSyncMs = 60000;  // the next cycle waits for the stop
    ASSERT_TRUE(log.WaitForText(kLogColourInfo, "Waiting for PMAX Spike pre-sync... 60000 msec", 30s));
    runner.StopPmaxTest();
    // Taken so that what the callback wrote is seen here.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(stillRunning.empty()) << stillRunning.size() << " still ran while the first was reaped";
}

}  // namespace

namespace {


}  // namespace

// A PMAX thread the system refuses fails the launch with the reason and counts as lost load,
// instead of ending the program with the machine not put back.
TEST_F(PmaxTest, RefusedThreadFailsTheLaunchWithTheReason)
{
    // `refuse` is the thread start RefusingStarter turns down: 0 for the supervisor thread, 1 for
    // the first spike thread.
    struct Case {
        int refuse;
        std::string error;
    };
    const Case cases[] = {
        {0, "Cannot start the PMAX supervisor thread: Resource temporarily unavailable\n"},
        {1, "Cannot start a PMAX spike thread: Resource temporarily unavailable\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuse);
        StartCase();
        RefusingStarter threads(c.refuse);
        {
            // The inner scope ends the runner before the log is drained, so anything it logs while
            // ending is counted too.
            CTestRunner runner(&log.queue, false, launcher, threads);
            EXPECT_EQ(runner.StartPmaxTest(Pmax(6)), CTestRunner::kLaunchFailed);
            runner.StopPmaxTest();
        }
        log.DrainNow();
        EXPECT_EQ(log.Texts(kLogColourError), std::vector<std::string>{c.error});
        // The loss text is the logged error with "Error: " in front.
        EXPECT_EQ(launcher->Losses(), std::vector<std::string>{"Error: " + c.error});
        // A refused thread means no workload is launched at all.
        EXPECT_TRUE(launcher->Launches().empty());
    }
}
