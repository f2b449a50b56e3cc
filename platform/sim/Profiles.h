#pragma once
#include <optional>
#include <string>
#include <vector>

#include "SimMachine.h"

namespace platform::sim {

// The profile `KLF_MACHINE=sim` selects.
inline constexpr const char* kDefaultProfile = "server";

// Names of the built-in profiles, the default first:
//   server        2 sockets x 28 cores x 2 threads, 0x50654, 112 processors in 2 groups
//   ws            1 socket x 18 cores x 2 threads, 0x50657, a non-production part
//   desktop       1 socket x 6 cores x 2 threads, 0x506E3
//   desktop-gfx   1 socket x 4 cores x 2 threads, 0x406E3, integrated graphics
//   legacy-ep     2 sockets x 12 cores x 2 threads, 0x306F2, no CPUID topology leaf
//   other-vendor  2 sockets x 8 cores x 2 threads of another vendor, no Quorl registers
std::vector<std::string> ProfileNames();
std::optional<MachineProfile> FindProfile(const std::string& name);

}  // namespace platform::sim
