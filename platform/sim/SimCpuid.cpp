/*
 * Builds a CPUID responder for a simulated machine: MakeCpuid captures a ProcessorIdentity and
 * returns a callable that, for each query, reads the machine's profile and the asking processor's
 * APIC id and composes the leaf registers. The topology fields come from ThreadBits and
 * PackageShift, which use the same bit widths as the APIC ids FinishLayout assigns, so the two
 * must change together.
 */
#include "SimCpuid.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace platform::sim {

namespace {

// Packs the four characters from `at` into one register in host byte order; characters past the
// end of the text read as zero.
uint32_t Pack4(const std::string& text, size_t at)
{
    char bytes[4] = {};
    for (size_t i = 0; i < 4 && at + i < text.size(); ++i)
        bytes[i] = text[at + i];
    uint32_t v = 0;
    std::memcpy(&v, bytes, 4);
    return v;
}

CpuidRegs CacheLeaf(const ProcessorIdentity& identity, const MachineProfile& p, uint32_t subleaf)
{
    CpuidRegs r;
    if (subleaf >= identity.caches.size())
        return r;
    const CacheDescriptor& c = identity.caches[subleaf];
    const uint32_t sharing = c.sharedByPackage ? static_cast<uint32_t>(p.coresPerSocket * p.threadsPerCore)
                                               : static_cast<uint32_t>(p.threadsPerCore);
    // Example for 28 cores and 2 threads: package shift 7 minus 1 thread bit allows 64 core ids,
    // so bits 26-31 hold 63, and a package-shared cache reports 55 in the sharing field.
    const uint32_t coreIds = std::min(1u << (PackageShift(p) - ThreadBits(p)), 64u);
    r.eax = c.type | (c.level << 5) | (1u << 8) | (((sharing - 1) & 0xFFF) << 14) | ((coreIds - 1) << 26);
    r.ebx = ((c.ways - 1) << 22) | (c.lineBytes - 1);
    r.ecx = c.sets - 1;
    return r;
}

CpuidRegs Answer(const ProcessorIdentity& identity, const SimMachine& machine, int lp, uint32_t leaf,
                 uint32_t subleaf)
{
    const MachineProfile& p = machine.Profile();
    const SimLogicalProcessor& me = p.processors.at(static_cast<size_t>(lp));
    const int packageShift = PackageShift(p);
    const int threadBits = ThreadBits(p);
    const auto perPackage = static_cast<uint32_t>(p.coresPerSocket * p.threadsPerCore);
    CpuidRegs r;
    // Basic leaves above maxLeaf answer all zero; extended leaves are not checked against it.
    if (leaf < 0x80000000 && leaf > identity.maxLeaf)
        return r;
    switch (leaf) {
    case 0:
        r.eax = identity.maxLeaf;
        r.ebx = Pack4(identity.vendor, 0);
        r.edx = Pack4(identity.vendor, 4);
        r.ecx = Pack4(identity.vendor, 8);
        break;
    case 1:
        r.eax = p.signature;
        // Bits 16-23 give the addressable ids per package, capped at 255: 128 for a package shift
        // of 7.
        r.ebx = ((me.apicId & 0xFF) << 24) | (std::min<uint32_t>(1u << packageShift, 255) << 16) | (8u << 8);
        r.ecx = 0x7FFEFBFF;  // with OSXSAVE: the system manages the extended state
        r.edx = 0xBFEBFBFF;
        break;
    case 4: r = CacheLeaf(identity, p, subleaf); break;
    case 0xB:
        if (!identity.topologyLeaf)
            break;
        if (subleaf == 0) {
            r.eax = static_cast<uint32_t>(threadBits);
            r.ebx = static_cast<uint32_t>(p.threadsPerCore);
            r.ecx = (1u << 8) | subleaf;
        } else if (subleaf == 1) {
            r.eax = static_cast<uint32_t>(packageShift);
            r.ebx = perPackage;
            r.ecx = (2u << 8) | subleaf;
        } else {
            // Subleaves past the core level report level type 0 and only echo the subleaf; edx
            // still carries the APIC id.
            r.ecx = subleaf;
        }
        r.edx = me.apicId;
        break;
    case 0x80000000: r.eax = 0x80000008; break;
    case 0x80000002:
    case 0x80000003:
    case 0x80000004: {
        char brand[49] = {};
        std::snprintf(brand, sizeof brand, identity.brandFormat.c_str(), me.socket,
                      static_cast<double>(p.tscHz) / 1e9);
        const std::string text(brand, sizeof brand - 1);
        // The 48 brand characters, zero-padded, are split 16 per leaf: leaf 0x80000003 returns
        // characters 16 to 31.
        const size_t at = (leaf - 0x80000002) * 16;
        r.eax = Pack4(text, at);
        r.ebx = Pack4(text, at + 4);
        r.ecx = Pack4(text, at + 8);
        r.edx = Pack4(text, at + 12);
        break;
    }
    case 0x80000008:
        r.eax = 0x302E;  // 46 physical, 48 virtual address bits
        // The core-id width and processor count go in ecx only when the vendor is not
        // GenuineQuorl; for it ecx stays zero.
        if (identity.vendor != "GenuineQuorl")
            r.ecx = (static_cast<uint32_t>(packageShift - threadBits) << 12) | (perPackage - 1);
        break;
    default: break;
    }
    return r;
}

}  // namespace

int ThreadBits(const MachineProfile& profile)
{
    // Example: 1 thread per core needs 0 bits, 2 need 1, 4 need 2.
    return std::bit_width(static_cast<unsigned>(profile.threadsPerCore - 1));
}

int PackageShift(const MachineProfile& profile)
{
    // Example: 2 threads and 28 cores give 1 + 5 + 1 = 7, the same shift FinishLayout uses for the
    // package field.
    return ThreadBits(profile) + std::bit_width(static_cast<unsigned>(profile.coresPerSocket)) + 1;
}

std::function<CpuidRegs(const SimMachine&, int, uint32_t, uint32_t)> MakeCpuid(ProcessorIdentity identity)
{
    // The identity is fixed at creation; the layout is read from the machine on every call.
    return [identity = std::move(identity)](const SimMachine& machine, int lp, uint32_t leaf, uint32_t subleaf) {
        return Answer(identity, machine, lp, leaf, subleaf);
    };
}

}  // namespace platform::sim
