#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine/ExitStatus.h"

struct ApplicationOptions {
    // Install the machine KLF_MACHINE names before anything else; tests that installed their own turn it off.
    bool installMachineFromEnvironment = true;
    // Runs the GUI until it closes and returns its exit status.
    std::function<int()> runGui;
    // Shows why the GUI does not open in a message box (the text is on `err` as well); unset, no box.
    std::function<void(const std::string&)> showStartError;
};

// The whole life of the program: `args` are the arguments after the program's name; console output
// goes to `out`, errors and message-box texts to `err`. Returns the exit status.
int RunApplication(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const ApplicationOptions& options = {});
