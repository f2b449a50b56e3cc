/*
 * Builds the named machine profiles that FindProfile hands out. Each profile function fills a
 * ProfileParts through Layout with topology, CPUID identity, caches, processor seeds and uncore
 * seeds, and Assemble turns it into a MachineProfile: the CPUID table is built at once, while the
 * register seeding is packed into a callback that runs later on each SimMachine made from the
 * profile. Some profiles are further wrapped with a memory subsystem or graphics block. kProfiles
 * maps each name to its builder, so every lookup builds a fresh profile.
 */
#include "Profiles.h"

#include "GraphicsBlock.h"
#include "MemorySubsystem.h"
#include "OCMailbox.h"
#include "ProcessorDynamics.h"
#include "ProcessorSeeds.h"
#include "SimCpuid.h"
#include "UncoreSeeds.h"
#include "../RegisterAddresses.h"

namespace platform::sim {

namespace {

// Set in every value StackBuses produces; the stack bytes sit below it.
constexpr uint64_t kBusNumbersValid = 1ull << 63;

void SeedCommonRegisters(SimMachine& m)
{
    // Time-stamp counter: one clock for every processor.
    m.DefineMsr(msr::kTsc, RegisterScope::Thread);
    // The stored value is never returned: every read is replaced by the machine's own time-stamp
    // counter, so all processors read one clock.
    m.SetMsrHooks(msr::kTsc, [](SimMachine& machine, int, uint64_t& value) {
        value = machine.ReadTimeStampCounter();
        return true;
    });
    // Processor id the system keeps in TSC_AUX: one value per logical processor.
    m.DefineMsr(0xC0000103, RegisterScope::Thread);
    // Gives each logical processor its own index, so TSC_AUX tells them apart.
    for (int lp = 0; lp < m.ProcessorCount(); ++lp)
        m.SetMsr(lp, 0xC0000103, static_cast<uint64_t>(lp));
}

// Bus numbers of MSR 0x300: one byte per stack, lowest first.
uint64_t StackBuses(std::initializer_list<uint8_t> buses)
{
    // Bus 0 goes in bits 7:0, the next in 15:8, and so on; up to seven buses leave bit 63 to the
    // valid flag. {0x00, 0x7F} gives 0x8000000000007F00.
    uint64_t v = kBusNumbersValid;
    int shift = 0;
    for (uint8_t bus : buses) {
        v |= static_cast<uint64_t>(bus) << shift;
        shift += 8;
    }
    return v;
}

CacheDescriptor Cache(uint32_t type, uint32_t level, uint32_t kilobytes, uint32_t ways, bool sharedByPackage = false)
{
    CacheDescriptor c;
    c.type = type;
    c.level = level;
    c.ways = ways;
    // Sets follow from size divided by ways times line size, with integer division truncating any
    // remainder.
    c.sets = kilobytes * 1024 / (ways * c.lineBytes);
    c.sharedByPackage = sharedByPackage;
    return c;
}

std::vector<CacheDescriptor> Caches(uint32_t l2KB, uint32_t l2Ways, uint32_t l3KB, uint32_t l3Ways)
{
    // Two 32 KB 8-way level-1 caches (types 1 and 2), a per-core unified L2, and a unified L3
    // marked as shared by the whole package.
    return {Cache(1, 1, 32, 8), Cache(2, 1, 32, 8), Cache(3, 2, l2KB, l2Ways), Cache(3, 3, l3KB, l3Ways, true)};
}

// Without registers a profile gets neither static processor registers nor load dynamics; without
// uncore no uncore devices; mailbox is on unless a profile turns it off.
struct ProfileParts {
    MachineProfile machine;
    ProcessorIdentity identity;
    std::optional<ProcessorSeeds> registers;
    std::optional<UncoreSeeds> uncore;
    bool mailbox = true;
};

// The identity and seeds are moved into the profile, so each ProfileParts is used once.
MachineProfile Assemble(ProfileParts parts)
{
    MachineProfile p = std::move(parts.machine);
    p.cpuid = MakeCpuid(std::move(parts.identity));
    // The lambda owns its copies of the seeds, so the profile can seed any number of machines
    // after parts is gone.
    p.seed = [registers = std::move(parts.registers), uncore = std::move(parts.uncore),
              mailbox = parts.mailbox](SimMachine& m) {
        // Order matters: common registers, then the static processor registers, then dynamics,
        // whose parameters come from the same seeds, then uncore and mailbox.
        SeedCommonRegisters(m);
        if (registers)
            SeedProcessorRegisters(m, *registers);
        if (registers)
            ProcessorDynamics::Install(m, DynamicsParams::FromSeeds(*registers));
        if (uncore)
            SeedUncore(m, *uncore);
        if (mailbox)
            OCMailbox::Install(m);
    };
    // Runs after the CPUID table and seed callback are set, on the finished profile.
    FinishLayout(p);
    return p;
}

ProfileParts Layout(const char* name, const char* description, uint32_t signature, int sockets, int cores,
                    int threads, uint64_t tscHz)
{
    ProfileParts parts;
    parts.machine.name = name;
    parts.machine.description = description;
    parts.machine.signature = signature;
    parts.machine.sockets = sockets;
    parts.machine.coresPerSocket = cores;
    parts.machine.threadsPerCore = threads;
    parts.machine.tscHz = tscHz;
    return parts;
}

MachineProfile ServerProfile()
{
    // 2 sockets times 28 cores times 2 threads gives the 112 logical processors the description
    // names.
    ProfileParts parts = Layout("server", "2 sockets, 28 cores, 2 threads per core, 112 logical processors in 2 groups",
                                0x50654, 2, 28, 2, 2'500'000'000);
    parts.identity.caches = Caches(1024, 16, 39424, 11);

    ProcessorSeeds r;
    r.maxNonTurboRatio = 25;
    r.minOperatingRatio = 10;
    r.turboRatios = {38, 37, 35, 33, 31, 30, 28, 28};
    r.turboGroupCores = {2, 4, 8, 12, 16, 20, 24, 28};
    r.tdpWatts = 205;
    r.minPowerWatts = 96;
    r.maxPowerWatts = 410;
    r.pl1Watts = 205;
    r.pl2Watts = 246;
    r.dramPowerWatts = 60;
    r.tjMax = 92;
    r.tControl = 10;
    r.packageDts = 50;
    // Socket 1 starts with more status and log bits set than socket 0.
    r.packageThermalFlags = {0x0002, 0x300A};
    r.microcode = 0x0200005E;
    r.hasPpin = true;
    r.uncoreMinRatio = 12;
    r.uncoreMaxRatio = 24;
    r.uncoreRatio = 18;
    // One bus-number value per socket, six stacks each.
    r.busNumbers = {StackBuses({0x00, 0x17, 0x3A, 0x5D, 0x7E, 0x7F}), StackBuses({0x80, 0x85, 0xAE, 0xD7, 0xFE, 0xFF})};
    parts.registers = r;

    UncoreSeeds u;
    u.hasWindowRule = true;
    u.capabilitiesOnStack1 = true;
    u.capid = {0x40000038, 0x1ED00F00, 0x0000C000, 0x7FFFF00F, 0x0C000200, 0x00000004, 0x0FFFFFFF};  // segment 7
    u.sockets = {{0x00, 0x17}, {0x80, 0x85}};
    parts.uncore = u;
    // The memory subsystem is added around the assembled profile, not through the seed parts.
    return WithMemorySubsystem(Assemble(std::move(parts)), ServerMemorySeeds());
}

MachineProfile WorkstationProfile()
{
    ProfileParts parts = Layout("ws", "1 socket, 18 cores, 2 threads per core, a non-production part", 0x50657, 1, 18,
                                2, 3'000'000'000);
    parts.identity.brandFormat = "Quorl(R) Sim Workstation CPU socket %d @ %.2fGHz";
    parts.identity.caches = Caches(1024, 16, 25344, 11);

    ProcessorSeeds r;
    r.maxNonTurboRatio = 30;
    r.minOperatingRatio = 12;
    // Sets bit 27 of platform information (0xCE).
    r.nonProductionPart = true;
    r.turboRatios = {43, 43, 41, 41, 40, 40, 39, 39};
    // The last group's count equals the part's 18 cores.
    r.turboGroupCores = {2, 4, 6, 8, 10, 12, 14, 18};
    r.tdpWatts = 165;
    r.minPowerWatts = 70;
    r.maxPowerWatts = 330;
    r.pl1Watts = 165;
    r.pl2Watts = 198;
    r.dramPowerWatts = 30;
    r.tjMax = 95;
    r.tControl = 5;
    r.packageDts = 55;
    r.microcode = 0x05000021;
    r.hasPpin = true;
    r.uncoreMinRatio = 12;
    r.uncoreMaxRatio = 28;
    r.uncoreRatio = 20;
    r.busNumbers = {StackBuses({0x00, 0x16, 0x30, 0x4A, 0x64, 0x7E})};
    parts.registers = r;

    UncoreSeeds u;
    u.hasWindowRule = true;
    u.capabilitiesOnStack1 = true;
    u.capid = {0x40000010, 0x1ED00F00, 0x0000C000, 0x7FFFF00F, 0x1C000000, 0x00000004, 0x0FFFFFFF};  // segment 2, OC on
    u.sockets = {{0x00, 0x16}};
    u.pchDeviceId = 0xEC2F;
    parts.uncore = u;
    return Assemble(std::move(parts));
}

// Client parts keep their uncore devices on bus 0 and have no bus-number register.
UncoreSeeds ClientUncore(uint32_t baseRegisterOffset, uint32_t pchDeviceId)
{
    UncoreSeeds u;
    u.windowBase = 0xE0000000;
    u.baseRegisterOffset = baseRegisterOffset;
    u.capid = {0x00000000, 0x00000800, 0x00000000, 0x00000000, 0x10000000, 0x00000000, 0x00000000};
    u.sockets = {{0, 0}};
    u.pchDeviceId = pchDeviceId;
    u.pchStepping = 0x31;
    return u;
}

MachineProfile DesktopProfile()
{
    ProfileParts parts = Layout("desktop", "1 socket, 6 cores, 2 threads per core", 0x506E3, 1, 6, 2, 3'400'000'000);
    parts.identity.brandFormat = "Quorl(R) Sim Desktop CPU socket %d @ %.2fGHz";
    parts.identity.caches = Caches(256, 4, 12288, 16);

    ProcessorSeeds r;
    r.maxNonTurboRatio = 34;
    r.minOperatingRatio = 8;
    // No group-core counts, DRAM power, bus numbers or PPIN, so 0x1AE, 0x61C, 0x300 and 0x4F stay
    // undefined on this part.
    r.turboRatios = {40, 39, 39, 38, 38, 37, 0, 0};
    r.tdpWatts = 65;
    r.minPowerWatts = 35;
    r.maxPowerWatts = 130;
    r.pl1Watts = 65;
    r.pl2Watts = 81;
    r.tjMax = 100;
    r.packageDts = 62;
    r.platformId = 1;
    r.microcode = 0x000000D6;
    r.coreVoltage = 0x2000;
    r.uncoreMinRatio = 8;
    r.uncoreMaxRatio = 37;
    r.uncoreRatio = 34;
    parts.registers = r;
    // Client uncore: devices on bus 0 with this base-register offset and PCH id.
    parts.uncore = ClientUncore(0x84, 0xEA1F);
    return Assemble(std::move(parts));
}

MachineProfile DesktopGraphicsProfile()
{
    ProfileParts parts = Layout("desktop-gfx", "1 socket, 4 cores, 2 threads per core, integrated graphics", 0x406E3, 1,
                                4, 2, 2'600'000'000);
    parts.identity.brandFormat = "Quorl(R) Sim Graphics CPU socket %d @ %.2fGHz";
    parts.identity.caches = Caches(256, 4, 6144, 12);

    ProcessorSeeds r;
    r.maxNonTurboRatio = 26;
    r.minOperatingRatio = 4;
    r.turboRatios = {35, 33, 32, 31, 0, 0, 0, 0};
    r.tdpWatts = 45;
    r.minPowerWatts = 25;
    r.maxPowerWatts = 90;
    r.pl1Watts = 45;
    r.pl2Watts = 56;
    r.tjMax = 100;
    r.packageDts = 60;
    r.packageThermalFlags = {0x0800};
    r.platformId = 4;
    r.microcode = 0x000000F0;
    r.coreVoltage = 0x1C00;
    r.uncoreMinRatio = 8;
    r.uncoreMaxRatio = 32;
    r.uncoreRatio = 26;
    parts.registers = r;
    parts.uncore = ClientUncore(0x90, 0xE91F);
    // The memory subsystem is added first and the graphics block, with default seeds, around it.
    return WithGraphicsBlock(WithMemorySubsystem(Assemble(std::move(parts)), ClientMemorySeeds()), {});
}

MachineProfile LegacyServerProfile()
{
    ProfileParts parts = Layout("legacy-ep", "2 sockets, 12 cores, 2 threads per core, an older generation", 0x306F2, 2,
                                12, 2, 2'300'000'000);
    parts.identity.brandFormat = "Quorl(R) Sim Legacy EP CPU socket %d @ %.2fGHz";
    parts.identity.maxLeaf = 0xF;
    parts.identity.topologyLeaf = false;  // APIC ids from leaf 1, masks from leaves 1 and 4
    parts.identity.caches = Caches(256, 8, 30720, 20);

    ProcessorSeeds r;
    r.maxNonTurboRatio = 23;
    r.minOperatingRatio = 12;
    r.turboRatios = {33, 33, 31, 30, 29, 29, 29, 29};
    // Only the first six groups carry core counts, matching the 12 cores; the array is non-zero,
    // so 0x1AE exists.
    r.turboGroupCores = {2, 4, 6, 8, 10, 12, 0, 0};
    r.tdpWatts = 135;
    r.minPowerWatts = 60;
    r.maxPowerWatts = 270;
    r.pl1Watts = 135;
    r.pl2Watts = 162;
    r.dramPowerWatts = 40;
    r.tjMax = 96;
    r.packageDts = 45;
    r.packageThermalFlags = {0x0000, 0x0002};
    r.microcode = 0x0000003C;
    r.hasPpin = true;
    r.uncoreMinRatio = 12;
    r.uncoreMaxRatio = 30;
    // The uncore starts at its minimum ratio.
    r.uncoreRatio = 12;
    // Bits 7:0 the I/O bus, bits 15:8 the uncore bus.
    r.busNumbers = {StackBuses({0x00, 0x7F}), StackBuses({0x80, 0xFF})};
    parts.registers = r;

    UncoreSeeds u;
    u.baseRegisterOffset = 0x84;
    u.capid = {0x00000021, 0x1ED00F00, 0x00008000, 0x7FFFF00F, 0x00000200, 0x00000000, 0x00000000};
    // Every bus-number element of this generation is the uncore bus.
    u.sockets = {{0x7F, 0x7F}, {0xFF, 0xFF}};
    u.pchDeviceId = 0xE81F;
    u.pchStepping = 0x05;
    parts.uncore = u;
    return Assemble(std::move(parts));
}

MachineProfile OtherVendorProfile()
{
    ProfileParts parts = Layout("other-vendor", "2 sockets, 8 cores, 2 threads per core, another vendor", 0x00A50F00, 2,
                                8, 2, 3'000'000'000);
    parts.identity.vendor = "AuthenticAMD";
    parts.identity.brandFormat = "Simulated Other-Vendor CPU socket %d @ %.2fGHz";
    parts.identity.maxLeaf = 0x10;
    parts.identity.topologyLeaf = false;  // layout from leaf 1 and 0x80000008
    // With no processor or uncore seeds and no mailbox, machines from this profile get only the
    // common TSC and TSC_AUX registers and no load dynamics.
    parts.mailbox = false;
    return Assemble(std::move(parts));
}

struct NamedProfile {
    const char* name;
    MachineProfile (*make)();
};

// FindProfile matches these names, not the name stored in the profile; each entry here is the same
// as its builder's Layout name.
constexpr NamedProfile kProfiles[] = {
    {"server", ServerProfile},           {"ws", WorkstationProfile},
    {"desktop", DesktopProfile},         {"desktop-gfx", DesktopGraphicsProfile},
    {"legacy-ep", LegacyServerProfile},  {"other-vendor", OtherVendorProfile},
};

}  // namespace

std::vector<std::string> ProfileNames()
{
    std::vector<std::string> names;
    for (const NamedProfile& p : kProfiles)
        names.emplace_back(p.name);
    return names;
}

// Linear search over kProfiles; each match builds a new profile, and an unknown name gives
// std::nullopt.
std::optional<MachineProfile> FindProfile(const std::string& name)
{
    for (const NamedProfile& p : kProfiles)
        if (name == p.name)
            return p.make();
    return std::nullopt;
}

}  // namespace platform::sim
