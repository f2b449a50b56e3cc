#pragma once
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// The product as the banner, the log files and the About box name it.
inline constexpr const char* kProductTitle = "Quorl\u00AE Kalefor for DVK-ZHM";
inline constexpr const char* kProductVersion = "v1.8";
inline constexpr const char* kReleaseDate = "7/24/2018";

// The program's exit statuses.
enum ExitStatus : int {
    kExitOk = 0,
    kExitRefusedCommandLine = 1,
    kExitHardwareStartFailed = 2,  // also: KLF_MACHINE names no machine
    kExitUnsupportedProcessor = 3,
    kExitRegisterAccessFailed = 4,
    kExitNotInThisBuild = 5,  // the GUI
    kExitAlreadyRunning = 6,  // another GUI holds the instance lock
};

struct ApplicationOptions {
    // Install the machine KLF_MACHINE names before anything else; tests that installed their own turn it off.
    bool installMachineFromEnvironment = true;
    // Runs the GUI until it closes and returns its exit status; empty when the build has no GUI.
    std::function<int()> runGui;
};

// The whole life of the program: `args` are the arguments after the program's name; console output
// goes to `out`, errors and message-box texts to `err`. Returns the exit status.
int RunApplication(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const ApplicationOptions& options = {});

// The file a running GUI holds locked: in $XDG_RUNTIME_DIR, else in the temporary folder with the user id.
std::filesystem::path GuiInstanceLockPath();

// 1 when every socket's processor is supported; else writes the refusal for the first that is not, and 0.
int CheckSupportedProcessor(std::ostream& err);

// The performance-monitoring registers of every socket back to their saved values.
void RestoreCountersOnAllSockets();
