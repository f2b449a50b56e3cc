#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SimMachine.h"

namespace platform::sim {

// One cache as CPUID leaf 4 describes it.
struct CacheDescriptor {
    uint32_t type = 3;  // 1 data, 2 instruction, 3 unified
    uint32_t level = 1;
    uint32_t ways = 8;
    uint32_t sets = 64;
    uint32_t lineBytes = 64;
    bool sharedByPackage = false;  // else shared by the threads of one core
};

// What CPUID tells of a profile's processors beyond the layout.
struct ProcessorIdentity {
    std::string vendor = "GenuineQuorl";
    // printf format of the brand: the socket (%d), then the nominal frequency in GHz (%.2f).
    // Each socket answers with its own brand, so an access on the wrong socket shows.
    std::string brandFormat = "Quorl(R) Simulated CPU socket %d @ %.2fGHz";
    uint32_t maxLeaf = 0x16;
    bool topologyLeaf = true;  // leaf 0xB enumerates the thread and core levels
    std::vector<CacheDescriptor> caches;  // leaf 4, in subleaf order; none: leaf 4 is zero
};

// Bits of the APIC id below the package field: thread bits, then core bits with one spare
// (the layout leaves gaps in the core ids).
int PackageShift(const MachineProfile& profile);
int ThreadBits(const MachineProfile& profile);

// CPUID answers for a profile: leaf 0 vendor and maximum leaf, leaf 1 signature and
// initial APIC id, leaf 4 caches, leaf 0xB levels and x2APIC id, the brand leaves, and
// leaf 0x80000008 with the core-id width.
std::function<CpuidRegs(const SimMachine&, int, uint32_t, uint32_t)> MakeCpuid(ProcessorIdentity identity);

}  // namespace platform::sim
