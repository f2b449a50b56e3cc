/*
 * Checks how CTestRunner turns a test request into workload launches: one per chosen logical
 * processor for CPU tests and one per core for memory and Pmem tests, each with a logged info
 * line. A RecordingLauncher records the socket, position and argument vector of each launch, so
 * the tests compare exact command lines, the order and wrap of core walks, the 100 ms launch
 * pacing, and what a failed, refused or stopped launch leaves behind. Messages are read back from
 * a LogCapture by colour. Two tests start the real workloads when KLF_BIN_DIR holds them, and the
 * last checks the Pmem scratch-file helpers alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/PmemFiles.h"
#include "engine/TestRunner.h"
#include "support/LogCapture.h"
#include "support/RecordingLauncher.h"
#include "platform/posix/LocalPipe.h"
#include "support/RunnerFixture.h"

namespace {

using Argv = std::vector<std::string>;

class TestRunnerTest : public RunnerFixture {
protected:
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    LogCapture log;

    // A request as the main dialog makes it: first core 0, every core, power 100.
    static CTestRequest DialogRequest(int mode, int test)
    {
        CTestRequest r;
        r.m_nMode = mode;
        // Only the field of the request's mode gets the test number; the size of 64 reappears as
        // the twelfth argument of memory and Pmem command lines.
        if (mode == CTestRequest::kModeCpu)
            r.m_nCpuTest = test;
        if (mode == CTestRequest::kModeMemory) {
            r.m_nMemKind = CTestRequest::kMemKindMemory;
            r.m_nMemTest = test;
        }
        if (mode == CTestRequest::kModePmem) {
            r.m_nMemKind = CTestRequest::kMemKindPmem;
            r.m_nPmemTest = test;
        }
        r.m_nSizeMB = 64;
        return r;
    }
    // Returns the command of the first recorded launch at that socket and position, or an empty
    // vector, which makes a comparison fail rather than crash.
    Argv CommandOf(int socket, int index) const
    {
        for (const auto& l : launcher->Launches()) {
            if (l.socket == socket && l.index == index)
                return l.command;
        }
        return {};
    }
    std::vector<std::string> InfoLines()
    {
        // Drains the queue first so every line the runner posted is in the capture before it is
        // filtered by info colour.
        log.DrainNow();
        return log.Texts(kLogColourInfo);
    }
};

TEST_F(TestRunnerTest, CpuCommandLinesCarryGroupAndBitOfEveryProcessorOfBothGroups)
{
    StartMachine("server");
    Config().m_sockets[0].m_nCpuPowerLevel = 60;
    Config().m_sockets[1].m_nCpuPowerLevel = 70;
    CTestRunner runner(&log.queue, false, launcher);
    // Test 3 on every core of the two-socket server: 2 sockets x 28 cores x 2 threads = 112
    // launches.
    ASSERT_EQ(runner.StartCpuTest(DialogRequest(CTestRequest::kModeCpu, 3)), CTestRunner::kLaunched);

    const auto launches = launcher->Launches();
    ASSERT_EQ(launches.size(), 112u);
    EXPECT_EQ(runner.WorkerCount(), 112u);
    for (const auto& l : launches) {
        SCOPED_TRACE(::testing::PrintToString(l.command));
        // Thirteen arguments; the last two are group and bit, and the sixth is a counter.
        ASSERT_EQ(l.command.size(), 13u);
        // The server puts each socket in a group of its own: position j is bit j.
        EXPECT_EQ(l.command[11], std::to_string(l.socket));
        EXPECT_EQ(l.command[12], std::to_string(l.index));
        // The counter is index/2 + index%2: positions 0, 1, 2, 3 give 0, 1, 1, 2, rising at each
        // core's second thread; position 9 gives 4 + 1 = 5.
        EXPECT_EQ(l.command[5], std::to_string(l.index / 2 + l.index % 2));  // counts the second thread of a core
    }
    // Logical processor 65: socket 1, position 9, group 1, bit 9.
    EXPECT_EQ(CommandOf(1, 9), (Argv{"ravcore", "QVN_DERO_KLF", "0", "1", "9", "5", "1", "70", "3", "1", "0", "1", "9"}));
    EXPECT_EQ(CommandOf(0, 0), (Argv{"ravcore", "QVN_DERO_KLF", "0", "0", "0", "0", "1", "60", "3", "1", "0", "0", "0"}));
    const auto info = InfoLines();
    // Info lines follow launch order: first socket 0, core 0, thread 0; last socket 1, core 27,
    // thread 1.
    EXPECT_EQ(info.front(), "Starting CPU test #3... cpu:0, core:0, thread:0, pwrLevel:60\n");
    EXPECT_EQ(info.back(), "Starting CPU test #3... cpu:1, core:27, thread:1, pwrLevel:70\n");

    runner.StopWorkers();
    EXPECT_EQ(runner.WorkerCount(), 0u);
    EXPECT_EQ(launcher->LiveManagers(), 0);
}

TEST_F(TestRunnerTest, MemoryAndPmemCommandLinesNameBothThreadsOfTheCore)
{
    StartMachine("server");
    Config().m_sockets[1].m_nMemPowerLevel = 80;
    // Blanks, two in a row, check that the folder is passed as one argument and not split.
    const std::string folder = "/mnt/pmem two/a  b";  // blanks, two in a row
    Config().m_sockets[1].m_strPmemPath = folder;
    Config().m_nMemWorkloadParam = 48;
    CTestRunner runner(&log.queue, false, launcher);

    // Memory tests launch once per core: 2 x 28 = 56.
    ASSERT_EQ(runner.StartMemoryTest(DialogRequest(CTestRequest::kModeMemory, 3)), CTestRunner::kLaunched);
    ASSERT_EQ(launcher->Launches().size(), 56u);
    // Socket 1, core 5 names positions 10 and 11, the core's two threads, then block size 64,
    // socket power 80, workload parameter 48 and test 3; the folder slot reads nopath for a memory
    // test.
    EXPECT_EQ(CommandOf(1, 5), (Argv{"ravmem", "QVN_DERO_KLF", "0", "nopath", "1", "5", "1", "1", "10", "1", "11", "64",
                                         "80", "48", "3"}));
    EXPECT_EQ(InfoLines().back(), "Starting Memory test #3... cpu:1, core:27, pwrLevel:80\n");
    runner.StopWorkers();

    const size_t before = launcher->Launches().size();
    // Pmem mode goes through the same StartMemoryTest; its third argument becomes 1 and the
    // socket's folder replaces nopath.
    ASSERT_EQ(runner.StartMemoryTest(DialogRequest(CTestRequest::kModePmem, 2)), CTestRunner::kLaunched);
    const auto launches = launcher->Launches();
    ASSERT_EQ(launches.size(), before + 56);
    // The last launch is socket 1, core 27, positions 54 and 55, with test 2.
    const Argv expected{"ravmem", "QVN_DERO_KLF", "1", folder, "1", "27", "1", "1", "54", "1", "55", "64", "80", "48", "2"};
    EXPECT_EQ(launches.back().command, expected);
    EXPECT_EQ(InfoLines().back(), "Starting Pmem test #2... cpu:1, core:27, pwrLevel:80\n");
}

// Which positions (and counters) a walk launches on socket 1.
struct WalkCase {
    const char* name;
    CTestRequest request;
    bool console;
    std::vector<int> positions;
    std::vector<std::string> counters;
    std::string power;
};

TEST_F(TestRunnerTest, WalksChooseStartWrapAndCountAsTheRequestSays)
{
    CTestRequest combo;
    combo.m_nMode = CTestRequest::kModeCombo;
    combo.m_nCpuTest = 3;
    // First core 27 with a count of two: the walk takes core 27 and then wraps to core 0.
    combo.m_nFirstCore = 27;
    combo.m_nCoreCount = 2;
    combo.m_nPowerLevel = 90;

    CTestRequest console;
    console.m_nCpuTest = 4;
    console.m_nPowerLevel = 55;
    console.m_socketMask = 0b10;
    // Mask 0b1101 selects cores 0, 2 and 3.
    console.m_cpuCoreMask = 0b1101;  // not core 1
    console.m_nCoreCount = 3;

    CTestRequest dialog;
    dialog.m_nCpuTest = 5;
    dialog.m_nCoreCount = 3;

    CTestRequest tdp = dialog;
    tdp.m_nCpuTest = 1;
    tdp.m_nCoreCount = 2;

    const WalkCase cases[] = {
        // The walk wraps after a launch: core 27, then core 0.
        {"combo", combo, false, {54, 55, 0, 1}, {"0", "1", "1", "2"}, "90"},
        // Core 1 is skipped, but it counts toward the core limit of 3.
        {"console", console, true, {0, 1, 4, 5}, {"0", "1", "2", "3"}, "55"},
        {"dialog", dialog, false, {0, 1, 4, 5}, {"0", "1", "2", "3"}, "100"},
        // Tests 1 and 2 take every core whatever the choice.
        {"tdp", tdp, false, {0, 1, 2, 3}, {"0", "1", "1", "2"}, "100"},
    };
    StartMachine("server");
    // Socket 0 and core 1 of socket 1 are deselected, so every launch lands on socket 1 and each
    // case shows how its mode treats core 1.
    Config().m_sockets[0].m_bCpuSelected = 0;
    Config().m_sockets[1].m_cores[1].m_bCpuSelected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh launcher per case so each case's records hold only its own launches.
        launcher = std::make_shared<RecordingLauncher>();
        CTestRunner runner(&log.queue, c.console, launcher);
        ASSERT_EQ(runner.StartCpuTest(c.request), CTestRunner::kLaunched);
        std::vector<int> positions;
        std::vector<std::string> counters;
        for (const auto& l : launcher->Launches()) {
            EXPECT_EQ(l.socket, 1);
            // Power is the eighth argument: the request's level for combo and console walks, 100
            // for dialog requests.
            EXPECT_EQ(l.command[7], c.power);
            positions.push_back(l.index);
            counters.push_back(l.command[5]);
        }
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(counters, c.counters);
    }
    const auto info = InfoLines();
    // Tests 1 and 2 log their power as TDP; this line comes from the tdp case on core 1, the core
    // the configuration deselected.
    EXPECT_NE(std::find(info.begin(), info.end(), "Starting CPU test #1... cpu:1, core:1, thread:1, pwrLevel:TDP\n"),
              info.end());
}

TEST_F(TestRunnerTest, CommandLineOfAProcessorWithOneThreadPerCore)
{
    auto profile = SmallServer(4);
    // One thread per core: four cores give positions 0 to 3 on each socket, 8 launches in all.
    profile.threadsPerCore = 1;
    StartMachine(std::move(profile));
    CTestRequest request = DialogRequest(CTestRequest::kModeCpu, 5);
    CTestRunner runner(&log.queue, false, launcher);
    ASSERT_EQ(runner.StartCpuTest(request), CTestRunner::kLaunched);
    ASSERT_EQ(launcher->Launches().size(), 8u);
    // Without two threads per core every position counts, and the thread number still alternates.
    EXPECT_EQ(CommandOf(1, 3), (Argv{"ravcore", "QVN_DERO_KLF", "0", "1", "3", "4", "0", "100", "5", "1", "0", "1", "3"}));
    EXPECT_EQ(InfoLines().back(), "Starting CPU test #5... cpu:1, core:3, thread:1, pwrLevel:100\n");

    // The memory command names position 3 twice, as the core has no second thread; the seventh
    // argument is 0 in both command lines here where the two-thread server gave 1.
    ASSERT_EQ(runner.StartMemoryTest(DialogRequest(CTestRequest::kModeMemory, 1)), CTestRunner::kLaunched);
    EXPECT_EQ(launcher->Launches().back().command,
              (Argv{"ravmem", "QVN_DERO_KLF", "0", "nopath", "1", "3", "0", "1", "3", "1", "3", "64", "100", "64", "1"}));
}

TEST_F(TestRunnerTest, NothingChosenLaunchesNothingAndSaysNothing)
{
    StartMachine("server");
    // Test 0, a core count of 0 and a console socket mask of 0 each leave nothing to walk.
    CTestRequest none = DialogRequest(CTestRequest::kModeCpu, 0);
    CTestRequest noCores = DialogRequest(CTestRequest::kModeCpu, 3);
    noCores.m_nCoreCount = 0;
    CTestRequest noMemTest = DialogRequest(CTestRequest::kModeMemory, 0);
    CTestRequest consoleNoSocket = DialogRequest(CTestRequest::kModeCpu, 3);
    consoleNoSocket.m_socketMask = 0;
    consoleNoSocket.m_cpuCoreMask = ~0ull;

    CTestRunner dialog(&log.queue, false, launcher);
    CTestRunner console(&log.queue, true, launcher);
    EXPECT_EQ(dialog.StartCpuTest(none), CTestRunner::kNothingToLaunch);
    EXPECT_EQ(dialog.StartCpuTest(noCores), CTestRunner::kNothingToLaunch);
    EXPECT_EQ(dialog.StartMemoryTest(noMemTest), CTestRunner::kNothingToLaunch);
    EXPECT_EQ(console.StartCpuTest(consoleNoSocket), CTestRunner::kNothingToLaunch);
    EXPECT_EQ(console.StartPmaxTest(consoleNoSocket), CTestRunner::kNothingToLaunch);
    // With no socket selected in the configuration, dialog requests of every kind find nothing
    // either.
    for (auto& socket : Config().m_sockets) {
        socket.m_bMemSelected = 0;
        socket.m_bCpuSelected = 0;
    }
    EXPECT_EQ(dialog.StartMemoryTest(DialogRequest(CTestRequest::kModeMemory, 1)), CTestRunner::kNothingToLaunch);
    EXPECT_EQ(dialog.StartCpuTest(DialogRequest(CTestRequest::kModeCpu, 3)), CTestRunner::kNothingToLaunch);
    EXPECT_EQ(dialog.StartPmaxTest(DialogRequest(CTestRequest::kModeCpu, 6)), CTestRunner::kNothingToLaunch);
    EXPECT_TRUE(launcher->Launches().empty());
    log.DrainNow();
    // Nothing chosen is no error: no launch and no log line at all.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(TestRunnerTest, FailedLaunchEndsItsSocketOnlyAndTheResultIsOne)
{
    StartMachine("server");
    // Launches count from 0, so the second launch, socket 0 position 1, fails.
    launcher->failLaunch = 1;
    CTestRequest request = DialogRequest(CTestRequest::kModeCpu, 3);
    request.m_nCoreCount = 2;
    CTestRunner runner(&log.queue, false, launcher);
    EXPECT_EQ(runner.StartCpuTest(request), CTestRunner::kLaunchFailed);
    std::vector<std::pair<int, int>> launched;
    for (const auto& l : launcher->Launches())
        launched.emplace_back(l.socket, l.index);
    // Socket 0 stops after its failed launch, which is still recorded; socket 1 walks its two
    // cores, all four positions.
    EXPECT_EQ(launched, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    // Five workers: the failed launch leaves none.
    EXPECT_EQ(runner.WorkerCount(), 5u);
    log.DrainNow();
    // One error line: the launcher's reason after the runner's StartProcess() prefix.
    EXPECT_EQ(log.Texts(kLogColourError), (std::vector<std::string>{"StartProcess() failed. Cannot start ravcore: Resource temporarily unavailable\n"}));
}

TEST_F(TestRunnerTest, LaunchRefusedBecauseTheStopBeganIsNoFailure)
{
    StartMachine("server");
    // From launch 2 on the launcher reports itself closed, as a stop leaves it.
    launcher->closeAtLaunch = 2;
    CTestRunner runner(&log.queue, false, launcher);
    EXPECT_EQ(runner.StartCpuTest(DialogRequest(CTestRequest::kModeCpu, 3)), CTestRunner::kLaunched);
    // Only the two launches before the close made workers, yet the result is kLaunched with no
    // error, as a closed launcher means a stop began.
    EXPECT_EQ(runner.WorkerCount(), 2u);
    log.DrainNow();
    EXPECT_TRUE(log.Texts(kLogColourError).empty());
}

TEST_F(TestRunnerTest, LaunchesAreDueEveryHundredMillisecondsFromTheFirstHoweverLongEachTakes)
{
    StartMachine("server");
    std::vector<uint64_t> at;
    launcher->onLaunch = [&](int) {
        // Records each launch time on the machine's simulated clock, then moves the clock on by 30
        // ms.
        at.push_back(machine->NowMicroseconds());
        machine->AdvanceMicroseconds(30'000);  // a slow start
    };
    CTestRunner runner(&log.queue, false, launcher);
    ASSERT_EQ(runner.StartCpuTest(DialogRequest(CTestRequest::kModeCpu, 1)), CTestRunner::kLaunched);
    ASSERT_EQ(at.size(), 112u);
    for (size_t k = 0; k < at.size(); ++k)
        EXPECT_EQ(at[k] - at[0], k * 100'000) << k;
}

TEST_F(TestRunnerTest, EmptyPmemFolderIsRefusedWithAMessage)
{
    StartMachine("server");
    // Socket 0 has no folder, so it is skipped with one error while socket 1 still launches its 28
    // cores, and the result is a failure.
    Config().m_sockets[0].m_strPmemPath = "";
    CTestRunner dialog(&log.queue, false, launcher);
    EXPECT_EQ(dialog.StartMemoryTest(DialogRequest(CTestRequest::kModePmem, 1)), CTestRunner::kLaunchFailed);
    for (const auto& l : launcher->Launches())
        EXPECT_EQ(l.socket, 1);
    EXPECT_EQ(launcher->Launches().size(), 28u);
    log.DrainNow();
    EXPECT_EQ(log.Texts(kLogColourError),
              (std::vector<std::string>{"CPU_0: No Pmem folder is set; the Pmem test does not run on this socket.\n"}));

    // A console run whose command line gave no folder for socket 1.
    Config().m_pCmdLine->m_pmemPaths = {"/mnt/pmem"};
    // The command line gives a folder for socket 0 only, so socket 1 has none and the count stays
    // at 28.
    CTestRequest request = DialogRequest(CTestRequest::kModePmem, 1);
    request.m_socketMask = 0b10;
    request.m_pmemCoreMask = ~0ull;
    CTestRunner console(&log.queue, true, launcher);
    EXPECT_EQ(console.StartMemoryTest(request), CTestRunner::kLaunchFailed);
    EXPECT_EQ(launcher->Launches().size(), 28u);
}

TEST_F(TestRunnerTest, NearTdpTestRaisesTheVoltageOffsetAfterItsLaunches)
{
    StartMachine("server");
    CTestRequest request = DialogRequest(CTestRequest::kModeCpu, 1);
    request.m_nCoreCount = 1;
    // Each test launches on one core; only test 2 logs Overclocking and leaves the runner
    // overclocked.
    for (int test : {1, 2}) {
        SCOPED_TRACE(test);
        LogCapture capture;
        CTestRunner runner(&capture.queue, false, launcher);
        request.m_nCpuTest = test;
        ASSERT_EQ(runner.StartCpuTest(request), CTestRunner::kLaunched);
        capture.DrainNow();
        EXPECT_EQ(capture.Contains(kLogColourInfo, "Overclocking...\n"), test == 2);
        EXPECT_EQ(runner.IsOverclocked(), test == 2);
    }
}

TEST_F(TestRunnerTest, StopRequestEndsTheLaunchesAtOnce)
{
    StartMachine("server");
    std::stop_source stop;
    // Asks for a stop from inside the third launch's callback.
    launcher->onLaunch = [&stop](int launch) {
        if (launch == 2)
            stop.request_stop();
    };
    CTestRunner runner(&log.queue, false, launcher);
    // The token ends the walk right after the launch under way: three launches, three workers, and
    // the result is still kLaunched.
    EXPECT_EQ(runner.StartCpuTest(DialogRequest(CTestRequest::kModeCpu, 3), stop.get_token()), CTestRunner::kLaunched);
    EXPECT_EQ(launcher->Launches().size(), 3u);
    EXPECT_EQ(runner.WorkerCount(), 3u);
}

TEST_F(TestRunnerTest, CpuTestStartsOneWorkloadPerChosenProcessorAndStopLeavesNone)
{
    if (!WorkloadsBuilt())
        GTEST_SKIP() << "KLF_BIN_DIR does not hold the workloads";
    // Started workloads read KLF_MACHINE and so see the same simulated server; the old value is
    // put back when the scope ends.
    ScopedEnvironment machineChoice("KLF_MACHINE", "sim:server");
    StartMachine("server");
    for (auto& socket : Config().m_sockets)
        socket.m_nCpuPowerLevel = 5;
    launcher->startProcesses = true;
    CTestRequest request = DialogRequest(CTestRequest::kModeCpu, 3);
    // First core 4 and two cores on both sockets with both threads: 2 x 2 x 2 = 8 workers at
    // positions 8 to 11.
    request.m_nFirstCore = 4;
    request.m_nCoreCount = 2;
    {
        CTestRunner runner(&log.queue, false, launcher);
        ASSERT_EQ(runner.StartCpuTest(request), CTestRunner::kLaunched);
        ASSERT_EQ(runner.WorkerCount(), 8u);
        // Each runs where its command line says, up to logical processor 67 (group 1, bit 11). Its
        // lines name the core in its socket and the thread in the core (positions 8 to 11 are
        // cores 4 and 5), as the Monitor does.
        for (const char* prefix :
             {"CPU:00 CORE:04 LP:00", "CPU:00 CORE:04 LP:01", "CPU:00 CORE:05 LP:00", "CPU:01 CORE:05 LP:01"})
            EXPECT_TRUE(log.WaitForText(kLogColourOutput, std::string(prefix) + " Process - ravcore: CPU test 3"))
                << prefix;
        // The last worker, socket 1 position 11, reports group 1 bit 11, logical processor 56 + 11
        // = 67 of the whole server.
        EXPECT_TRUE(log.WaitForText(kLogColourOutput, "on LP 1:11"));

        runner.StopWorkers();
        EXPECT_EQ(runner.WorkerCount(), 0u);
        // Every started process id must be gone, which kill with signal 0 shows by failing with
        // ESRCH.
        for (pid_t pid : launcher->Pids())
            EXPECT_TRUE(ProcessGone(pid)) << pid;
    }
}

TEST_F(TestRunnerTest, PmemWorkloadGetsAFolderWithBlanksWholeAndItsFilesAreDeleted)
{
    if (!WorkloadsBuilt())
        GTEST_SKIP() << "KLF_BIN_DIR does not hold the workloads";
    ScopedEnvironment machineChoice("KLF_MACHINE", "sim:server");
    StartMachine("server");
    platform::RunDirectory temp;
    ASSERT_EQ(temp.Create(), 0);
    // Two blanks in the folder name check that the started ravmem receives the path whole.
    const auto folder = temp.Path() / "pmem  two";
    std::filesystem::create_directories(folder);
    Config().m_sockets[0].m_strPmemPath = folder.string();
    // Socket 1 is deselected for memory, so one core of socket 0 runs Pmem test 2 with 4 MB.
    Config().m_sockets[1].m_bMemSelected = 0;
    launcher->startProcesses = true;
    CTestRequest request = DialogRequest(CTestRequest::kModePmem, 2);
    request.m_nSizeMB = 4;
    request.m_nCoreCount = 1;
    CTestRunner runner(&log.queue, false, launcher);
    ASSERT_EQ(runner.StartMemoryTest(request), CTestRunner::kLaunched);
    ASSERT_TRUE(log.WaitForText(kLogColourOutput, "ravmem: Pmem test 2"));
    const auto file = PmemFilePath(folder.string(), 0, 0, 0);
    // Waits, up to the default 20 s, until the workload on socket 0, core 0, thread 0 has made its
    // scratch file.
    ASSERT_TRUE(launcher->WaitUntil([&] { return std::filesystem::exists(file); }));
    runner.StopWorkers();
    // Deletes both threads' files after the workers end; the folder must then be empty, so nothing
    // else was left behind.
    for (int thread : {0, 1})
        DeletePmemFile(folder.string(), 0, 0, thread);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(PmemFilesTest, DeletesOnlyTheScratchFileOfThatName)
{
    platform::RunDirectory temp;
    ASSERT_EQ(temp.Create(), 0);
    const std::string folder = temp.Path().string();
    // Scratch files are KLF_PmemFile<socket>_<core>_<thread>.tmp inside the folder; an empty
    // folder gives an empty path.
    EXPECT_EQ(PmemFilePath(folder, 1, 12, 1), temp.Path() / "KLF_PmemFile1_12_1.tmp");
    EXPECT_TRUE(PmemFilePath("", 0, 0, 0).empty());

    std::ofstream(temp.Path() / "KLF_PmemFile0_3_0.tmp") << "x";
    std::ofstream(temp.Path() / "KLF_PmemFile0_3_1.tmp") << "x";
    std::filesystem::create_directory(temp.Path() / "KLF_PmemFile0_4_0.tmp");
    // Only a regular file of that exact name goes: the other thread's file, a directory with a
    // scratch name and a missing name stay as they are, and an empty folder deletes nothing.
    DeletePmemFile(folder, 0, 3, 0);
    DeletePmemFile(folder, 0, 4, 0);  // a folder, not a scratch file
    DeletePmemFile(folder, 0, 9, 0);  // nothing of that name
    DeletePmemFile("", 0, 3, 1);      // no folder: nothing, not the current folder
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "KLF_PmemFile0_3_0.tmp"));
    EXPECT_TRUE(std::filesystem::exists(temp.Path() / "KLF_PmemFile0_3_1.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(temp.Path() / "KLF_PmemFile0_4_0.tmp"));
}

}  // namespace
