#pragma once
#include <optional>
#include <string>
#include <vector>

#include "SimMachine.h"

namespace platform::sim {

// The profile `KLF_MACHINE=sim` selects.
inline constexpr const char* kDefaultProfile = "server";

// Names of the built-in profiles, the default first.
std::vector<std::string> ProfileNames();
std::optional<MachineProfile> FindProfile(const std::string& name);

// CPUID answers built from a profile's layout and signature: vendor "GenuineQuorl", leaf 1
// with the APIC id, leaf 4 and leaf 0xB from the layout, and a brand string that names the socket.
CpuidRegs LayoutCpuid(const SimMachine& machine, int lp, uint32_t leaf, uint32_t subleaf);

}  // namespace platform::sim
