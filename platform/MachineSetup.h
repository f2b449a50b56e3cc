#pragma once
#include <string>

#include "MachineChoice.h"

namespace platform {

// Installs the machine `choice` names as the process's platform. The host as it is; a
// simulated machine that follows the real clock and takes its load from the workloads
// through a new activity board, whose path goes into KLF_SIM_BOARD (and the profile into
// KLF_MACHINE) for the workloads started later. Call it before other threads read the
// environment. False, with `error` set, for a choice that names no machine or when the
// board cannot be made; the platform is then left as it was.
bool InstallMachine(const MachineChoice& choice, std::string& error);

}  // namespace platform
