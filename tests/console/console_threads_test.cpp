/*
 * Checks that when the thread starter refuses the CPU test thread or the log thread, the console
 * run reports it on the error stream, still prints its stop line, restores turbo and sets just one
 * of LoadLost or LogLost. IdleLauncher hands back bare managers, so no workload runs. Each case
 * builds its own system, config and run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <sstream>
#include <string>

#include "console/ConsoleRun.h"
#include "engine/TestConfig.h"
#include "engine/WorkloadLauncher.h"
#include "support/StartedSystemFixture.h"
#include "support/TempFolder.h"
#include "support/RefusingStarter.h"

namespace {

// Hands back managers without a process.
class IdleLauncher : public IWorkloadLauncher {
public:
    WorkloadStart Launch(const WorkloadSlot& slot, const WorkloadCommand&, ILogSink*) override
    {
        // Builds the manager from the slot's core, not its index.
        return std::make_unique<CProcessMgrKLF>(CTestConfig::GetInstance()->m_logMutex, slot.socket, slot.core);
    }
};


class ConsoleThreadsTest : public StartedSystemFixture {
protected:
    void TearDown() override
    {
        CTestConfig::ResetInstanceForTests();
        StartedSystemFixture::TearDown();
    }
    bool TurboEnabled(unsigned socket) { return TheSystem().GetCPUSampler(socket)->GetCPU()->IsCoreTurboEnabled(0); }
};

}  // namespace

// A thread the system refuses (the test thread, or the logger's) is reported and the run stops
// through its normal stop, which puts turbo back, instead of ending klf with turbo left off.
TEST_F(ConsoleThreadsTest, RefusedThreadIsReportedAndTheRunStopsAndPutsTheMachineBack)
{
    struct Case {
        int refuse;
        std::string error;
        bool loadLost;
        bool logLost;
    };
    const Case cases[] = {
        {0, "Error: Cannot start the CPU test thread: Resource temporarily unavailable. Stopping the test.\n", true,
         false},
        {1, "Error: Cannot start the log thread: Resource temporarily unavailable. Stopping the test.\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuse);
        StartSystem("server");
        CTestConfig::ResetInstanceForTests();
        CTestConfig& config = *CTestConfig::GetInstance();
        config.BuildSocketDefaults();
        CCmdLineSettings& settings = *config.m_pCmdLine;
        settings.SetDefaults(static_cast<int>(TheSystem().GetSocketCount()));
        settings.m_bCmdLineMode = true;
        settings.m_nCpuTest = 3;
        settings.m_nRunTime = 0;  // until stopped: only the refusal ends this run
        // Turbo is asked to flip from its current state, so matching turboBefore afterwards shows
        // that the stop put it back.
        settings.m_bTurbo = !TurboEnabled(0);
        TempFolder logs;
        // A real folder lets the log be made, so the refused thread is the only failure.
        settings.m_szLogPath = logs.Path().string();
        const bool turboBefore = TurboEnabled(0);

        std::ostringstream out;
        std::ostringstream err;
        // Case 0 expects the CPU test thread's error and case 1 the log thread's.
        RefusingStarter threads(c.refuse);
        ConsoleRun run(TheSystem(), settings, out, std::make_shared<IdleLauncher>(), &err, threads);
        run.RunCmdLineTest();
        run.StopCmdLineTest();
        EXPECT_EQ(err.str(), c.error);
        EXPECT_NE(out.str().find("Test Stopped: "), std::string::npos) << out.str();
        EXPECT_EQ(TurboEnabled(0), turboBefore);
        EXPECT_EQ(run.LoadLost(), c.loadLost);
        EXPECT_EQ(run.LogLost(), c.logLost);
    }
}
