/*
 * Exercises the run-level steps on a simulated server: choosing sockets and cores from console
 * settings or from the configuration, launching through a TestRun, stopping it from another
 * thread, and undoing what a run changed. Choices come from ResolveConsoleChoices or
 * ResolveConfigChoices and are handed to TestRun together with a RecordingLauncher, which records
 * each launch and counts the managers still alive. The tests then check that a stop leaves no
 * workload running and lets nothing launch after it, that counter controls are put back, and that
 * Pmem scratch files are deleted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/PmemFiles.h"
#include "engine/RunChoices.h"
#include "engine/TestRun.h"
#include "engine/TestRunner.h"
#include "support/CounterControls.h"
#include "support/RecordingLauncher.h"
#include "support/RunnerFixture.h"
#include "support/TempFolder.h"

namespace {

class TestRunTest : public RunnerFixture {
protected:
    // A fresh launcher per test, so its records and launch numbers hold only this test's launches.
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();

    // A request for CPU test `test` with every other field at the CTestRequest defaults.
    static CTestRequest CpuRequest(int test)
    {
        CTestRequest r;
        r.m_nCpuTest = test;
        return r;
    }
};

TEST_F(TestRunTest, ConsoleChoicesFollowTheMasksPowerLevelsAndPmemFolders)
{
    StartMachine("server");
    CCmdLineSettings settings;
    settings.SetDefaults(2);
    // Socket mask 0b10 picks socket 1 only; core masks set bit k for core k, so CPU cores 0 to 2,
    // memory core 0 and Pmem core 1 are asked for.
    settings.m_socketMask = 0b10;
    settings.m_cpuCoreMask = 0b111;
    settings.m_memCoreMask = 0b1;
    settings.m_pmemCoreMask = 0b10;
    settings.m_nCorePower = 70;
    settings.m_nMemPower = 60;
    settings.m_pmemPaths = {"/a", "/b"};
    // Core 2 of socket 1 is deselected in the configuration; the expected CPU cores 1,1,0,0 show
    // that a core needs both its mask bit and its configuration selection.
    Config().m_sockets[1].m_cores[2].m_bCpuSelected = 0;
    Config().m_nMemWorkloadParam = 32;

    const RunChoices choices = ResolveConsoleChoices(settings, Config(), TheSystem());
    ASSERT_EQ(choices.sockets.size(), 2u);
    EXPECT_FALSE(choices.sockets[0].cpuChosen || choices.sockets[0].memChosen);
    const SocketRunChoice& s1 = choices.sockets[1];
    EXPECT_TRUE(s1.cpuChosen && s1.memChosen);
    ASSERT_EQ(s1.cpuCores.size(), 28u);
    EXPECT_EQ(std::vector<bool>(s1.cpuCores.begin(), s1.cpuCores.begin() + 4), (std::vector<bool>{1, 1, 0, 0}));
    EXPECT_EQ(std::vector<bool>(s1.memCores.begin(), s1.memCores.begin() + 2), (std::vector<bool>{1, 0}));
    EXPECT_EQ(std::vector<bool>(s1.pmemCores.begin(), s1.pmemCores.begin() + 2), (std::vector<bool>{0, 1}));
    EXPECT_EQ(s1.cpuPowerLevel, 70);
    EXPECT_EQ(s1.memPowerLevel, 60);
    // With paths {"/a", "/b"} socket 1 takes the second entry, so the folder list is indexed by
    // socket number.
    EXPECT_EQ(s1.pmemFolder, "/b");
    EXPECT_EQ(choices.memWorkloadParam, 32);
    // Console choices carry PMAX timings from the configuration's pre-sync and post-run values,
    // while the configuration choices below carry none.
    ASSERT_TRUE(choices.pmaxTimings);
    EXPECT_EQ(choices.pmaxTimings->preSyncMs, 5000);
    EXPECT_EQ(choices.pmaxTimings->postRunMs, 3000);
    EXPECT_EQ(choices.CpuSocketsChosen(TheSystem()), (std::vector<bool>{false, true}));
}

TEST_F(TestRunTest, ConfigChoicesFollowTheConfigurationAndDefaultWhatItDoesNotList)
{
    StartMachine("server");
    Config().m_sockets[0].m_bCpuSelected = 0;
    Config().m_sockets[1].m_nMemPowerLevel = 80;
    Config().m_sockets[1].m_strPmemPath = "/pm1";
    Config().m_sockets[1].m_cores[3].m_bPmemSelected = 0;
    Config().m_sockets[1].m_cores.resize(10);  // cores past the list are chosen

    const RunChoices choices = ResolveConfigChoices(Config(), TheSystem());
    ASSERT_EQ(choices.sockets.size(), 2u);
    EXPECT_FALSE(choices.sockets[0].cpuChosen);
    EXPECT_TRUE(choices.sockets[0].memChosen);
    const SocketRunChoice& s1 = choices.sockets[1];
    EXPECT_TRUE(s1.cpuChosen);
    EXPECT_EQ(s1.memPowerLevel, 80);
    EXPECT_EQ(s1.cpuPowerLevel, 100);
    EXPECT_EQ(s1.pmemFolder, "/pm1");
    ASSERT_EQ(s1.pmemCores.size(), 28u);
    // Core 3 was deselected for Pmem only; core 20, past the ten listed cores, still counts as
    // chosen, and core 3 keeps its memory choice.
    EXPECT_FALSE(s1.pmemCores[3]);
    EXPECT_TRUE(s1.pmemCores[2] && s1.pmemCores[20] && s1.memCores[3]);
    EXPECT_FALSE(choices.pmaxTimings);
}

TEST_F(TestRunTest, AStopFromAnotherThreadEndsALaunchUnderWayAndNothingLaunchesAfterIt)
{
    StartMachine("server");
    TestRun run(TheSystem(), ResolveConfigChoices(Config(), TheSystem()), nullptr, launcher);
    std::jthread stopper;
    size_t launchedAtStop = 0;
    // Runs on the launching thread after each launch; at the sixth launch (number 5) it starts the
    // stop on a second thread, so the stop races the launches still to come.
    launcher->onLaunch = [&](int launch) {
        if (launch != 5)
            return;
        // The stop runs beside the launch, as the GUI's does beside its launch thread.
        stopper = std::jthread([&] {
            // BeginStop is expected to refuse further launches, WaitForLaunches to let the launch
            // under way finish, and EndWorkers to end every workload launched so far.
            run.BeginStop();
            // Read after BeginStop, so every launch counted here came before the stop and any
            // later count must equal it.
            launchedAtStop = launcher->Launches().size();
            run.WaitForLaunches();
            run.EndWorkers();
        });
    };
    run.LaunchCpu(CpuRequest(3));
    stopper.join();
    EXPECT_TRUE(run.StopBegun());
    // At least six, since launch 5 had completed when the callback ran; more is possible if the
    // launching thread got further before BeginStop took effect.
    EXPECT_GE(launchedAtStop, 6u);
    EXPECT_EQ(launcher->Launches().size(), launchedAtStop) << "a launch after the stop began";
    EXPECT_EQ(launcher->LiveManagers(), 0) << "workloads left running";
    // A stopped run launches nothing more and reports nothing to launch rather than a failure.
    EXPECT_EQ(run.LaunchCpu(CpuRequest(3)), CTestRunner::kNothingToLaunch);
    EXPECT_EQ(launcher->Launches().size(), launchedAtStop);
}

TEST_F(TestRunTest, StepsInTheGuisOrderEndTheWorkersAndDeleteThePmemScratchFiles)
{
    // Two cores per socket with two threads each, so every deletion step below covers 2 x 2 x 2 =
    // 8 scratch-file names.
    StartMachine(SmallServer(2));
    TempFolder pmem{"klfrunpmem"};
    for (auto& socket : Config().m_sockets)
        socket.m_strPmemPath = pmem.Path().string();
    TestRun run(TheSystem(), ResolveConfigChoices(Config(), TheSystem()), nullptr, launcher);
    CTestRequest request;
    request.m_nMode = CTestRequest::kModePmem;
    request.m_nMemKind = CTestRequest::kMemKindPmem;
    request.m_nPmemTest = 1;
    // Four managers: the Pmem walk launches one workload per core, two cores on each of the two
    // sockets.
    ASSERT_EQ(run.LaunchMemory(request), CTestRunner::kLaunched);
    EXPECT_EQ(launcher->LiveManagers(), 4);
    for (int s = 0; s < 2; ++s)
        std::ofstream(PmemFilePath(pmem.Path().string(), s, 1, 1)) << "x";

    // The GUI's order: undo any overclock, end the workers, and only then delete scratch files,
    // when no workload can still write them.
    run.Underclock(run.IsOverclocked() ? 2 : 0);
    run.EndWorkers();
    EXPECT_EQ(launcher->LiveManagers(), 0);
    int deletions = 0;
    // The callback counts every file name tried, present or not, so two existing files still give
    // eight calls.
    run.DeletePmemFiles([&] { ++deletions; });
    EXPECT_EQ(deletions, 2 * 2 * 2);  // sockets, cores, threads
    for (int s = 0; s < 2; ++s)
        EXPECT_FALSE(std::filesystem::exists(PmemFilePath(pmem.Path().string(), s, 1, 1)));
}

TEST_F(TestRunTest, TheStopEndsTheWorkersAndPutsEveryCounterControlBack)
{
    CounterControls beforeRun;
    // Seeds the counter controls before the model starts and keeps the seeded values, so the check
    // below can tell them apart from what the model programs.
    StartMachine(SmallServer(2), [&] { beforeRun = SeedCounterControls(*machine); });
    ASSERT_NE(ReadCounterControls(*machine), beforeRun) << "the model programs the counters";
    TestRun run(TheSystem(), ResolveConfigChoices(Config(), TheSystem()), nullptr, launcher);
    ASSERT_EQ(run.LaunchCpu(CpuRequest(3)), CTestRunner::kLaunched);
    EXPECT_GT(launcher->LiveManagers(), 0);

    // Stop is expected to end every worker and write the seeded counter controls back.
    run.Stop();
    EXPECT_EQ(launcher->LiveManagers(), 0);
    // The model lives on after the stop, so only the stop can have put them back.
    EXPECT_EQ(ReadCounterControls(*machine), beforeRun);
}

}  // namespace
