/*
 * Installs either the host platform or a simulated machine built from a profile. It also sets or
 * clears the environment variables that workloads started later read to find that machine and its
 * activity board.
 */
#include "MachineSetup.h"

#include <cstdlib>
#include <memory>

#include "Platform.h"
#include "linux/HostPlatform.h"
#include "sim/ActivityBoard.h"
#include "sim/Profiles.h"
#include "sim/SimMachine.h"

namespace platform {

namespace {

constexpr const char* kMachineVariable = "KLF_MACHINE";

}  // namespace

bool InstallMachine(const MachineChoice& choice, std::string& error)
{
    if (!choice.error.empty()) {
        error = choice.error;
        return false;
    }
    if (!choice.simulated) {
        ::unsetenv(sim::kActivityBoardVariable);
        ::unsetenv(kMachineVariable);
        Install(MakeHostPlatform());
        return true;
    }
    auto profile = sim::FindProfile(choice.profile);
    if (!profile) {
        // Re-parsing yields the same unknown-profile message, with its list of names.
        error = ParseMachineChoice(("sim:" + choice.profile).c_str()).error;
        return false;
    }
    auto machine = std::make_shared<sim::SimMachine>(std::move(*profile));
    std::shared_ptr<const sim::ActivityBoard> board = sim::ActivityBoard::Create(machine->ProcessorCount(), error);
    // `error` was set by Create; Install has not run, so the platform is unchanged.
    if (!board)
        return false;
    // Workloads map their logical processor with the same profile and report to this board.
    ::setenv(kMachineVariable, ("sim:" + choice.profile).c_str(), 1);
    ::setenv(sim::kActivityBoardVariable, board->Path().c_str(), 1);
    // The machine is wired to its board and clock before it is installed.
    sim::FollowActivityBoard(*machine, std::move(board));
    machine->FollowRealTime();
    Install(sim::MakePlatform(machine));
    return true;
}

}  // namespace platform
