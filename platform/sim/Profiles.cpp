#include "Profiles.h"

#include <bit>
#include <cstring>

namespace platform::sim {

namespace {

uint32_t Pack4(const char* s)
{
    uint32_t v = 0;
    std::memcpy(&v, s, 4);
    return v;
}

void SeedCommonRegisters(SimMachine& m)
{
    // Time-stamp counter: one clock for every processor.
    m.DefineMsr(0x10, RegisterScope::Thread);
    m.SetMsrHooks(0x10, [](SimMachine& machine, int, uint64_t& value) {
        value = machine.ReadTimeStampCounter();
        return true;
    });
    // Processor id the system keeps in TSC_AUX: one value per logical processor.
    m.DefineMsr(0xC0000103, RegisterScope::Thread);
    for (int lp = 0; lp < m.ProcessorCount(); ++lp)
        m.SetMsr(lp, 0xC0000103, static_cast<uint64_t>(lp));
}

MachineProfile ServerProfile()
{
    MachineProfile p;
    p.name = "server";
    p.description = "2 sockets, 28 cores, 2 threads per core, 112 logical processors in 2 groups";
    p.signature = 0x50654;
    p.sockets = 2;
    p.coresPerSocket = 28;
    p.threadsPerCore = 2;
    p.tscHz = 2'500'000'000;
    p.cpuid = LayoutCpuid;
    p.seed = SeedCommonRegisters;
    FinishLayout(p);
    return p;
}

}  // namespace

std::vector<std::string> ProfileNames()
{
    return {"server"};
}

std::optional<MachineProfile> FindProfile(const std::string& name)
{
    if (name == "server")
        return ServerProfile();
    return std::nullopt;
}

CpuidRegs LayoutCpuid(const SimMachine& machine, int lp, uint32_t leaf, uint32_t subleaf)
{
    const MachineProfile& p = machine.Profile();
    const SimLogicalProcessor& me = p.processors.at(static_cast<size_t>(lp));
    const auto perPackage = static_cast<uint32_t>(p.coresPerSocket * p.threadsPerCore);
    const int threadBits = std::bit_width(static_cast<unsigned>(p.threadsPerCore - 1));
    const int packageShift = threadBits + std::bit_width(static_cast<unsigned>(p.coresPerSocket)) + 1;
    CpuidRegs r;
    switch (leaf) {
    case 0:
        r.eax = 0x16;
        r.ebx = Pack4("Genu");
        r.edx = Pack4("ineQ");
        r.ecx = Pack4("uorl");
        break;
    case 1:
        r.eax = p.signature;
        r.ebx = (me.apicId << 24) | (std::min<uint32_t>(1u << packageShift, 255) << 16) | (8u << 8);
        r.ecx = 0x7FFEFBFF;
        r.edx = 0xBFEBFBFF;
        break;
    case 4:
        if (subleaf < 4) {
            static const uint32_t kinds[4] = {0x121, 0x122, 0x143, 0x163};  // L1d, L1i, L2, L3
            r.eax = kinds[subleaf] | ((static_cast<uint32_t>((1u << (packageShift - threadBits)) - 1)) << 26) |
                    ((subleaf == 3 ? perPackage - 1 : static_cast<uint32_t>(p.threadsPerCore - 1)) << 14);
        }
        break;
    case 0xB:
        if (subleaf == 0) {
            r.eax = static_cast<uint32_t>(threadBits);
            r.ebx = static_cast<uint32_t>(p.threadsPerCore);
            r.ecx = (1u << 8) | subleaf;
        } else if (subleaf == 1) {
            r.eax = static_cast<uint32_t>(packageShift);
            r.ebx = perPackage;
            r.ecx = (2u << 8) | subleaf;
        } else {
            r.ecx = subleaf;
        }
        r.edx = me.apicId;
        break;
    case 0x80000000:
        r.eax = 0x80000008;
        break;
    case 0x80000002:
    case 0x80000003:
    case 0x80000004: {
        char brand[49] = {};
        std::snprintf(brand, sizeof brand, "Quorl(R) Simulated CPU socket %d @ %.2fGHz", me.socket,
                      static_cast<double>(p.tscHz) / 1e9);
        const size_t at = (leaf - 0x80000002) * 16;
        std::memcpy(&r.eax, brand + at, 4);
        std::memcpy(&r.ebx, brand + at + 4, 4);
        std::memcpy(&r.ecx, brand + at + 8, 4);
        std::memcpy(&r.edx, brand + at + 12, 4);
        break;
    }
    case 0x80000008:
        r.eax = 0x302E;  // 46 physical, 48 virtual address bits
        break;
    default:
        break;
    }
    return r;
}

}  // namespace platform::sim
