/*
 * Tests RunApplication's start-up in this process on a simulated machine the fixture installs,
 * checking the exit status, the stderr text and the side effects. Cases cover a driver service
 * that fails to start, an instance lock held while the GUI runs, an unsupported processor shown in
 * a box only on the window path, and the test configuration built by a successful console run.
 * SetUp gives each test a fresh runtime folder and resets the system holder and the test
 * configuration, so no start-up state carries over between tests.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "engine/TestConfig.h"
#include "hw/WindowsMSR.h"
#include "platform/WinErrors.h"
#include "support/KlfProcess.h"
#include "support/StartedSystemFixture.h"
#include "support/TempFolder.h"

namespace {

using platform::sim::ServiceStep;

// The driver service's two registry keys, which must exist after the failed start and be gone
// after start-up handles it.
const std::vector<std::string> kServiceKeys = {
    "SYSTEM\\CurrentControlSet\\services\\Probix64",
    "SYSTEM\\ControlSet001\\services\\Probix64",
};

// Start-up in this process, on a simulated machine the test installed itself.
class ApplicationTest : public StartedSystemFixture {
protected:
    TempFolder runtimeDir{"klf-app"};
    std::ostringstream out;
    std::ostringstream err;

    void SetUp() override
    {
        // The third argument replaces any value already set.
        setenv("XDG_RUNTIME_DIR", runtimeDir.Path().c_str(), 1);
        InstallProfile("server");
        SystemHolder::Get().ResetForTests();
        CTestConfig::ResetInstanceForTests();
    }
    void TearDown() override
    {
        CTestConfig::ResetInstanceForTests();
        StartedSystemFixture::TearDown();
    }
    int Run(const std::vector<std::string>& args, std::function<int()> runGui = {})
    {
        ApplicationOptions options;
        // Keeps start-up on the machine this fixture installed.
        options.installMachineFromEnvironment = false;
        options.runGui = std::move(runGui);
        return RunApplication(args, out, err, options);
    }
};

TEST_F(ApplicationTest, AFailedDriverStartRemovesTheServiceKeysAndAsksForAReboot)
{
    // The same failure on the console path (with arguments) and on the window path (without).
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-c", "-rdmsr", "-from", "1A0"},
                                                 std::vector<std::string>{}}) {
        InstallProfile("server");
        SystemHolder::Get().ResetForTests();
        err.str("");
        out.str("");
        // The next StartService step fails with access denied.
        machine->FailServiceStep(ServiceStep::StartService, platform::kErrorAccessDenied);
        // The failed start itself leaves the keys behind.
        EXPECT_FALSE(CreateWindowsMSR()->Open());
        for (const auto& key : kServiceKeys)
            ASSERT_TRUE(machine->Registry()->KeyExists(key)) << key;

        // Start-up ends with status 2 before the GUI callback could return its 0.
        EXPECT_EQ(Run(args, [] { return 0; }), 2);
        EXPECT_EQ(err.str(), "System init failed: MSR driver failed to start.\n"
                             "Error: KLF startup failed.\n"
                             "Please reboot system.\n");
        EXPECT_EQ(out.str(), "");
        for (const auto& key : kServiceKeys)
            EXPECT_FALSE(machine->Registry()->KeyExists(key)) << key;
        // A key outside the service keys is kept.
        EXPECT_TRUE(machine->Registry()->KeyExists("Software\\Quorl Corporation"));
    }
}

TEST_F(ApplicationTest, TheGuiHoldsTheInstanceLockForItsWholeLife)
{
    int nestedStatus = -1;
    std::string nestedErr;
    bool lockFreeWhileGuiRuns = true;
    const int status = Run({}, [&] {
        // Holds true when the lock is held while the GUI callback runs.
        lockFreeWhileGuiRuns = HeldGuiLock().Held();
        std::ostringstream nestedOut, nestedErrStream;
        ApplicationOptions options;
        options.installMachineFromEnvironment = false;
        nestedStatus = RunApplication({}, nestedOut, nestedErrStream, options);
        nestedErr = nestedErrStream.str();
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(lockFreeWhileGuiRuns);
    // A second start while the GUI runs ends with status 6 and the message below.
    EXPECT_EQ(nestedStatus, 6);
    EXPECT_EQ(nestedErr, "Error: klf is already running - Terminating this instance.\n");
    EXPECT_TRUE(HeldGuiLock().Held()) << "the lock outlived the GUI";
}

// Started from a desktop menu, the window's refusal must be seen: a box says it as well as stderr.
TEST_F(ApplicationTest, AnUnsupportedProcessorIsShownInABoxWhenTheWindowWasAskedFor)
{
    struct Case {
        const char* profile;
        std::vector<std::string> args;
        const char* text;
        bool box;
    };
    // With no arguments (the window path), the message goes both to stderr and to a box. With
    // console arguments, it goes to stderr only.
    const Case cases[] = {
        {"legacy-ep", {}, "Error: Unsupported Processor (0x000306F2).", true},
        {"other-vendor", {}, "Error: Unsupported Processor (0x00A50F00).", true},
        {"legacy-ep", {"-c", "-rdmsr", "-from", "1A0"}, "Error: Unsupported Processor (0x000306F2).", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.box ? ", window" : ", console"));
        InstallProfile(c.profile);
        SystemHolder::Get().ResetForTests();
        CTestConfig::ResetInstanceForTests();
        err.str("");
        std::vector<std::string> boxes;
        bool guiRan = false;
        ApplicationOptions options;
        options.installMachineFromEnvironment = false;
        options.runGui = [&guiRan] {
            guiRan = true;
            return 0;
        };
        options.showStartError = [&boxes](const std::string& text) { boxes.push_back(text); };
        // An unsupported processor ends start-up with status 3 before the GUI would run.
        EXPECT_EQ(RunApplication(c.args, out, err, options), 3);
        EXPECT_EQ(err.str(), std::string(c.text) + "\n");
        EXPECT_EQ(boxes, c.box ? std::vector<std::string>{c.text} : std::vector<std::string>{});
        EXPECT_FALSE(guiRan);
    }
}

TEST_F(ApplicationTest, StartUpBuildsTheTestConfigurationFromTheMachine)
{
    EXPECT_EQ(Run({"-c", "-rdmsr", "-from", "1A0"}), 0) << err.str();
    const CTestConfig& config = *CTestConfig::GetInstance();
    ASSERT_EQ(config.m_sockets.size(), 2u);
    // Two sockets with 28 cores on socket 1, as in the server profile.
    EXPECT_EQ(config.m_sockets[1].m_cores.size(), 28u);
    EXPECT_TRUE(config.m_pCmdLine->m_bReadMsr);
    // The address after -from is read as hex, so "1A0" gives 0x1A0.
    EXPECT_EQ(config.m_pCmdLine->m_msrFrom, 0x1A0u);
}

}  // namespace
