/*
 * Turns the KLF_MACHINE text into a MachineChoice: empty or unset means the host, while "sim" or
 * "sim:NAME" means a profile that must exist. Anything else becomes an error message.
 */
#include "MachineChoice.h"

#include <cstdlib>

#include "sim/Profiles.h"

namespace platform {

MachineChoice ParseMachineChoice(const char* value)
{
    MachineChoice choice;
    const std::string text = value ? value : "";
    if (text.empty())
        return choice;
    std::string name;
    if (text == "sim") {
        name = sim::kDefaultProfile;
    } else if (text.rfind("sim:", 0) == 0) {
        name = text.substr(4);
    } else {
        choice.error = "KLF_MACHINE=" + text + " names no machine: use sim or sim:NAME";
        return choice;
    }
    if (!sim::FindProfile(name)) {
        // Builds a comma-separated list of the known profiles for the message.
        std::string names;
        for (const auto& n : sim::ProfileNames())
            names += (names.empty() ? "" : ", ") + n;
        choice.error = "Unknown simulated machine \"" + name + "\"; known profiles: " + names;
        return choice;
    }
    choice.simulated = true;
    choice.profile = name;
    return choice;
}

MachineChoice MachineChoiceFromEnvironment()
{
    return ParseMachineChoice(std::getenv("KLF_MACHINE"));
}

}  // namespace platform
