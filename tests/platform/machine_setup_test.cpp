/*
 * Checks how a machine choice becomes the installed platform. ParseMachineChoice turns a string,
 * or null, into a MachineChoice. InstallMachine then installs either the host or a SimMachine with
 * the named profile, and it sets or clears KLF_MACHINE and the activity-board variable. The
 * fixture saves both variables before each test and restores them afterwards. It also resets
 * SystemHolder and reinstalls the host, so no test leaks a machine or a variable into the next.
 * The last test runs the whole sampling path on a simulated desktop while a thread reports a
 * workload through the board.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hw/LogicalProcessors.h"
#include "hw/System.h"
#include "platform/MachineSetup.h"
#include "platform/Platform.h"
#include "platform/linux/HostPlatform.h"
#include "platform/sim/ActivityBoard.h"
#include "platform/sim/SimMachine.h"

namespace {

using platform::ParseMachineChoice;
using platform::sim::ActivityBoard;
using platform::sim::SimMachine;
using namespace std::chrono_literals;

class MachineSetupTest : public ::testing::Test {
protected:
    std::string error;

    // Records each variable's value, or its absence, in the same order as kVariables.
    void SetUp() override
    {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        SystemHolder::Get().ResetForTests();
    }
    // The system is reset before the host is reinstalled. Variables that were absent are unset
    // again rather than left empty.
    void TearDown() override
    {
        SystemHolder::Get().ResetForTests();
        platform::Install(platform::MakeHostPlatform());
        for (size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i])
                ::setenv(kVariables[i], m_saved[i]->c_str(), 1);
            else
                ::unsetenv(kVariables[i]);
        }
    }
    // Null whenever the installed processors are not a SimMachine, such as on the host.
    static std::shared_ptr<SimMachine> Installed()
    {
        return std::dynamic_pointer_cast<SimMachine>(platform::Current().processors);
    }
    // Maps absence to "(unset)" so that an unset variable can be compared as a string.
    static std::string Variable(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? value : "(unset)";
    }

private:
    static constexpr const char* kVariables[] = {"KLF_MACHINE", platform::sim::kActivityBoardVariable};
    std::vector<std::optional<std::string>> m_saved;
};

TEST_F(MachineSetupTest, AChoiceThatNamesNoMachineIsRefusedAndChangesNothing)
{
    const auto* before = platform::Current().processors.get();
    // An unknown profile is caught at parse time, and the error text lists the known profiles.
    const auto unknown = ParseMachineChoice("sim:nope");
    ASSERT_NE(unknown.error, "");
    EXPECT_FALSE(platform::InstallMachine(unknown, error));
    EXPECT_EQ(error, unknown.error);
    EXPECT_NE(error.find("server"), std::string::npos) << "lists the profiles: " << error;

    // A choice built by hand skips the parser, yet InstallMachine still rejects the profile with
    // the same text and leaves the processors as they were.
    platform::MachineChoice handMade;
    handMade.simulated = true;
    handMade.profile = "nope";
    error.clear();
    EXPECT_FALSE(platform::InstallMachine(handMade, error));
    EXPECT_EQ(error, unknown.error);
    EXPECT_EQ(platform::Current().processors.get(), before);
}

TEST_F(MachineSetupTest, TheHostChoiceInstallsTheHostWithoutABoard)
{
    ::setenv(platform::sim::kActivityBoardVariable, "/nowhere", 1);
    // A null choice means the host.
    ASSERT_TRUE(platform::InstallMachine(ParseMachineChoice(nullptr), error)) << error;
    EXPECT_FALSE(Installed());
    EXPECT_EQ(Variable(platform::sim::kActivityBoardVariable), "(unset)");
    EXPECT_EQ(Variable("KLF_MACHINE"), "(unset)");
}

TEST_F(MachineSetupTest, ASimulatedChoiceFollowsRealTimeAndHandsItsBoardToTheWorkloads)
{
    // A bare "sim" selects the server profile.
    const std::pair<const char*, const char*> cases[] = {{"sim", "server"}, {"sim:desktop-gfx", "desktop-gfx"}};
    for (const auto& [value, profile] : cases) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(platform::InstallMachine(ParseMachineChoice(value), error)) << error;
        auto machine = Installed();
        ASSERT_TRUE(machine);
        EXPECT_EQ(machine->Profile().name, profile);
        EXPECT_TRUE(machine->FollowsRealTime());
        // KLF_MACHINE holds the choice in full form, even for a bare "sim".
        EXPECT_EQ(Variable("KLF_MACHINE"), std::string("sim:") + profile);
        const std::filesystem::path path = Variable(platform::sim::kActivityBoardVariable);
        auto board = ActivityBoard::Open(path);
        ASSERT_TRUE(board) << path;
        // The board that the variable points to is sized for the installed machine.
        EXPECT_EQ(board->ProcessorCount(), machine->ProcessorCount());

        // The board goes with the machine.
        board.reset();
        machine.reset();
        platform::Install(platform::MakeHostPlatform());
        EXPECT_FALSE(std::filesystem::exists(path.parent_path())) << path;
    }
}

// A stand-in for a workload on logical processor 0:4 reports through the board while the
// model is sampled once a second on the real clock.
TEST_F(MachineSetupTest, AProcessorGoesBusyWithItsWorkloadAndIdleSoonAfterTheWorkloadStops)
{
    ASSERT_TRUE(platform::InstallMachine(ParseMachineChoice("sim:desktop"), error)) << error;
    ASSERT_TRUE(SystemHolder::Get().StartSystem(true, true));
    CPUSampler* sampler = SystemHolder::Get().GetSystem()->GetCPUSampler(0);
    CPU* cpu = sampler->GetCPU();
    // Positions in the socket of the loaded processor and of an idle one.
    int loaded = -1;
    int idle = -1;
    // Finds the positions within the socket whose logical processors are group 0 bit 4 (loaded)
    // and bit 5 (idle).
    for (unsigned n = 0; n < cpu->GetThreadCount(); ++n) {
        const auto& entry = theLogicalProcessorList.at(static_cast<size_t>(cpu->GetLogicalProcessor(n)));
        if (entry.group == 0 && entry.bit == 4)
            loaded = static_cast<int>(n);
        if (entry.group == 0 && entry.bit == 5)
            idle = static_cast<int>(n);
    }
    ASSERT_GE(loaded, 0);
    ASSERT_GE(idle, 0);

    CPUReadings readings;
    readings.AddThreads(static_cast<int>(cpu->GetThreadCount()));
    std::vector<double> loadedUtilisation;
    // Each pass samples the socket once, records the loaded thread's utilisation and requires the
    // idle thread to stay under 5 percent.
    const auto pass = [&] {
        sampler->SampleSocket(readings);
        loadedUtilisation.push_back(readings.threads[static_cast<size_t>(loaded)]->utilisation.value);
        EXPECT_LT(readings.threads[static_cast<size_t>(idle)]->utilisation.value, 5.0);
    };

    pass();
    // The writer finds the board through the environment and reports processor 0:4 fully busy
    // every 50 ms until asked to stop.
    std::jthread workload([](std::stop_token stop) {
        auto writer = platform::sim::WorkloadActivityWriter::FromEnvironment();
        while (!stop.stop_requested()) {
            writer.Report(0, 4, 1.0, false, ActivityBoard::MonotonicMicroseconds());
            std::this_thread::sleep_for(50ms);
        }
    });
    std::this_thread::sleep_for(1s);
    pass();
    std::this_thread::sleep_for(1s);
    pass();
    workload.request_stop();
    workload.join();
    std::this_thread::sleep_for(1050ms);
    pass();
    std::this_thread::sleep_for(1s);
    pass();

    // There are five passes: one before the workload, two while it runs and two after it stops.
    ASSERT_EQ(loadedUtilisation.size(), 5u);
    EXPECT_LT(loadedUtilisation[0], 5.0) << "idle background before the workload";
    EXPECT_GT(loadedUtilisation[2], 95.0) << "busy within two passes of the start";
    EXPECT_LT(loadedUtilisation[4], 5.0) << "idle within two passes of the stop";
    EXPECT_GT(loadedUtilisation[4], 0.5) << "the background still shows";
}

}  // namespace
