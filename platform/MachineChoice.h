#pragma once
#include <string>

namespace platform {

// What KLF_MACHINE asks for: unset or empty, the host; "sim", the default simulated
// profile; "sim:NAME", that profile.
struct MachineChoice {
    bool simulated = false;
    std::string profile;  // set when simulated
    std::string error;    // set when the value names no machine
};

MachineChoice ParseMachineChoice(const char* value);
// The choice of this process's environment.
MachineChoice MachineChoiceFromEnvironment();

}  // namespace platform
