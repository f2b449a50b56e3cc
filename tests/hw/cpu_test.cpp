/*
 * Tests the CPU models against simulated machines. Each test starts a machine profile through the
 * fixture, builds one CPU object per socket with CreateModels, and checks the results against raw
 * register access (Msr, HasMsr, RecordedRequests). The Cases() table gives each named profile's
 * expected identity, limits, flags and bus and thermal values; it feeds the three looped tests,
 * which call Start, CreateModels and Stop in that order for every profile. Other tests seed
 * registers with SetMsr between Start and CreateModels, so values the models take at construction,
 * such as the RAPL divisors, come from the seed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <typeinfo>

#include "platform/sim/SimCpuid.h"
#include "support/ModelFixture.h"

namespace {

using platform::sim::MachineProfile;

// Request code that WriteRequests counts among the machine's recorded requests.
constexpr uint32_t kWriteMsrCode = 0x222418;

// One row of expectations per machine profile, compared field by field against every socket's CPU
// model; bus1 and thermalFlags are indexed by socket, so only sockets 0 and 1 are covered.
struct ProfileCase {
    const char* profile;
    const std::type_info& model;
    std::array<bool, 4> flags;  // package energy, PP0 energy, uncore ratio control, graphics
    const char* vendorString;
    const char* vendorName;
    const char* brandFormat;  // %d: the socket
    uint32_t signature;
    int family, displayModel, stepping;
    std::array<uint32_t, 4> cachesKB;  // L1d, L1i, L2, L3
    unsigned cores, threads;
    double tdp;
    uint32_t maxNonTurboRatio, minOperatingRatio, tjMax;
    double maxTurboHz;
    int turboGroup;
    uint32_t turboGroupCores;
    double turboGroupRatio;
    double pl1, pl2;
    double dramEnergyDivisor;
    std::array<int, 2> bus1;  // bus-number element 1 of sockets 0 and 1
    std::array<uint32_t, 2> thermalFlags;  // package thermal status bits 15:0 of sockets 0 and 1
    bool nonProduction;
};

// Builds the table once, on the first call, as a function-local static; later calls return the
// same vector.
const std::vector<ProfileCase>& Cases()
{
    static const std::vector<ProfileCase> cases = {
        {"server", typeid(DravikEPCPU), {true, false, true, false}, "GenuineQuorl", "Quorl",
         "Quorl(R) Simulated CPU socket %d @ 2.50GHz", 0x50654, 6, 85, 4, {32, 32, 1024, 39424}, 28, 56, 205, 25, 10,
         92, 3.8e9, 7, 28, 28, 205, 246, 65536, {0x17, 0x85}, {0x0002, 0x300A}, false},
        {"ws", typeid(DravikEPCPU), {true, false, true, false}, "GenuineQuorl", "Quorl",
         "Quorl(R) Sim Workstation CPU socket %d @ 3.00GHz", 0x50657, 6, 85, 7, {32, 32, 1024, 25344}, 18, 36, 165, 30,
         12, 95, 4.3e9, 7, 18, 39, 165, 198, 65536, {0x16, 0}, {0, 0}, true},
        {"desktop", typeid(GenericQuorlCPU), {true, false, false, false}, "GenuineQuorl", "Quorl",
         "Quorl(R) Sim Desktop CPU socket %d @ 3.40GHz", 0x506E3, 6, 94, 3, {32, 32, 256, 12288}, 6, 12, 65, 34, 8,
         100, 4.0e9, 0, 0, 40, 65, 81, 16384, {0, 0}, {0, 0}, false},
        {"desktop-gfx", typeid(DravikUCPU), {true, true, true, true}, "GenuineQuorl", "Quorl",
         "Quorl(R) Sim Graphics CPU socket %d @ 2.60GHz", 0x406E3, 6, 78, 3, {32, 32, 256, 6144}, 4, 8, 45, 26, 4, 100,
         3.5e9, 0, 0, 35, 45, 56, 16384, {0, 0}, {0x0800, 0}, false},
        {"legacy-ep", typeid(PellumEPCPU), {true, false, true, false}, "GenuineQuorl", "Quorl",
         "Quorl(R) Sim Legacy EP CPU socket %d @ 2.30GHz", 0x306F2, 6, 63, 2, {32, 32, 256, 30720}, 12, 24, 135, 23, 12,
         96, 3.3e9, 5, 12, 29, 135, 162, 65536, {0x7F, 0xFF}, {0, 0x0002}, false},
        // No register of the Quorl model exists: every read fails and yields 0.
        {"other-vendor", typeid(GenericQuorlCPU), {true, false, false, false}, "AuthenticAMD", "AMD",
         "Simulated Other-Vendor CPU socket %d @ 3.00GHz", 0xA50F00, 15, 80, 0, {0, 0, 0, 0}, 8, 16, 0, 0, 0, 0, 0, 0,
         0, 0, 0, 0, 1, {0, 0}, {0, 0}, false},
    };
    return cases;
}

// Formats the brand expected for one socket; text longer than 63 characters would be cut off by
// snprintf.
std::string Brand(const char* format, int socket)
{
    char text[64];
    std::snprintf(text, sizeof text, format, socket);
    return text;
}

// Fixture with two shortcuts: Msr reads a register straight from the simulated machine, bypassing
// the CPU model, and WriteRequests counts recorded write requests.
class CPUTest : public ModelFixture {
protected:
    uint64_t Msr(int lp, uint32_t msr) const { return machine->GetMsr(lp, msr); }
    // Counts only requests recorded after SetRecordRequests(true), so callers turn recording on
    // before the operation they measure.
    size_t WriteRequests() const
    {
        size_t n = 0;
        for (const auto& r : machine->RecordedRequests())
            n += r.code == kWriteMsrCode;
        return n;
    }
};

TEST_F(CPUTest, EveryProfileIdentifiesItsProcessorPerSocket)
{
    for (const ProfileCase& c : Cases()) {
        SCOPED_TRACE(c.profile);
        // Each profile needs its own Start and Stop pair, because the models are rebuilt from the
        // new machine each time.
        Start(c.profile);
        CreateModels();
        ASSERT_FALSE(cpus.empty());
        for (size_t s = 0; s < cpus.size(); ++s) {
            SCOPED_TRACE(s);
            CPU& cpu = *cpus[s];
            // The dynamic type shows which model class the factory chose for this signature and
            // vendor.
            EXPECT_STREQ(typeid(cpu).name(), c.model.name());
            EXPECT_EQ((std::array<bool, 4>{cpu.HasPackageEnergy(), cpu.HasPP0Energy(), cpu.HasUncoreRatioControl(),
                                           cpu.HasGraphics()}),
                      c.flags);
            EXPECT_EQ(cpu.GetReferenceClock(), 100'000'000.0);
            EXPECT_EQ(cpu.m_vendor, c.vendorName == std::string("AMD") ? kVendorAmd : kVendorQuorl);
            EXPECT_EQ(cpu.m_vendorString, c.vendorString);
            EXPECT_EQ(cpu.m_vendorName, c.vendorName);
            // The socket number inside the brand shows the brand was read on that socket's own
            // processor; a wrong socket would give another number.
            EXPECT_EQ(cpu.GetBrandString(), Brand(c.brandFormat, static_cast<int>(s))) << "CPUID ran on this socket";
            EXPECT_EQ(cpu.m_signature, c.signature);
            EXPECT_EQ(cpu.m_family, c.family);
            EXPECT_EQ(cpu.GetModelNumber(), c.displayModel);
            EXPECT_EQ(cpu.m_stepping, c.stepping);
            EXPECT_EQ((std::array<uint32_t, 4>{cpu.m_l1DCacheKB, cpu.m_l1ICacheKB, cpu.m_l2CacheKB, cpu.m_l3CacheKB}),
                      c.cachesKB);
            EXPECT_EQ(cpu.GetCoreCount(), c.cores);
            EXPECT_EQ(cpu.GetThreadCount(), c.threads);
            EXPECT_TRUE(cpu.m_twinlane);
            // Logical processors are numbered socket by socket, so socket 1 of the server profile
            // (56 threads) starts at 56.
            EXPECT_EQ(cpu.GetLogicalProcessor(0), static_cast<int>(s * c.threads));
            EXPECT_EQ(cpu.ReadTDP(), c.tdp);
            EXPECT_EQ(cpu.m_maxNonTurboRatio, c.maxNonTurboRatio);
            EXPECT_EQ(cpu.m_minOperatingRatio, c.minOperatingRatio);
            EXPECT_EQ(cpu.m_tjMax, c.tjMax);
            EXPECT_EQ(cpu.ReadTprochot(), static_cast<int>(c.tjMax));
            EXPECT_EQ(cpu.GetMaxTurboFrequency(), c.maxTurboHz);
            // Both outputs start at 99 so the check also proves GetTurboRatioGroup overwrote them.
            uint32_t groupCores = 99;
            double groupRatio = 99;
            cpu.GetTurboRatioGroup(c.turboGroup, groupCores, groupRatio);
            EXPECT_EQ(groupCores, c.turboGroupCores);
            EXPECT_EQ(groupRatio, c.turboGroupRatio);
            EXPECT_EQ(cpu.ReadPL1(), c.pl1);
            EXPECT_EQ(cpu.ReadPL2(), c.pl2);
            EXPECT_EQ(cpu.m_dramEnergyDivisor, c.dramEnergyDivisor);
            EXPECT_EQ(cpu.m_busNumber[1], c.bus1[s]);
            EXPECT_EQ(cpu.IsNonProductionPart(), c.nonProduction);
        }
        Stop();
    }
}

TEST_F(CPUTest, PowerLimitWritesKeepTheOtherBitsAndStayOnTheirSocket)
{
    for (const ProfileCase& c : Cases()) {
        SCOPED_TRACE(c.profile);
        Start(c.profile);
        CreateModels();
        // Uses the last socket so that, on machines with more than one socket, writes can be
        // checked against socket 0 as well.
        CPU& cpu = *cpus.back();
        const int lp = cpu.GetLogicalProcessor(0);
        machine->SetRecordRequests(true);
        // Without register 0x610 both writes must fail before any write request is issued, because
        // the read-modify-write stops at the failed read.
        if (!machine->HasMsr(0x610)) {
            EXPECT_FALSE(cpu.WritePL1(100));
            EXPECT_FALSE(cpu.WritePL2(100));
            EXPECT_EQ(WriteRequests(), 0u) << "a failed read writes nothing";
        } else {
            const uint64_t before = Msr(lp, 0x610);
            const uint64_t otherSocket = Msr(0, 0x610);
            ASSERT_TRUE(cpu.WritePL1(static_cast<unsigned>(c.pl1) - 10));
            ASSERT_TRUE(cpu.WritePL2(static_cast<unsigned>(c.pl2) + 7));
            EXPECT_EQ(cpu.ReadPL1(), c.pl1 - 10);
            EXPECT_EQ(cpu.ReadPL2(), c.pl2 + 7);
            // Only the two 15-bit limit fields, bits 14:0 and 46:32, may differ from the value
            // before; every other bit must survive both writes.
            EXPECT_EQ((Msr(lp, 0x610) ^ before) & ~0x00007FFF00007FFFull, 0u);
            // lp is 0 only when the last socket is socket 0, and then there is no other socket to
            // compare.
            if (lp != 0) {
                EXPECT_EQ(Msr(0, 0x610), otherSocket);
            }
        }
        Stop();
    }
}

TEST_F(CPUTest, PackageThermalStatusBitsAndClearingTheLogs)
{
    for (const ProfileCase& c : Cases()) {
        SCOPED_TRACE(c.profile);
        Start(c.profile);
        CreateModels();
        for (size_t s = 0; s < cpus.size(); ++s) {
            SCOPED_TRACE(s);
            CPU& cpu = *cpus[s];
            const uint32_t flags = c.thermalFlags[s];
            const uint32_t status = cpu.ReadPackageThermalStatus();
            EXPECT_EQ(status & 0xFFFF, flags);
            // Each accessor reports one bit of the last status read; positions gives the bit each
            // is compared with.
            const uint32_t bits[] = {cpu.IsPackageThermalStatus(), cpu.IsPackageThermalLog(), cpu.IsPackagePROCHOT(),
                                     cpu.IsPackagePROCHOTLog(),    cpu.IsPackageCritical(),   cpu.IsPackageCriticalLog(),
                                     cpu.GetPackageStatusBit12(),  cpu.GetPackageLogBit13()};
            const int positions[] = {0, 1, 2, 3, 4, 5, 12, 13};
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(bits[i], (flags >> positions[i]) & 1u) << "bit " << positions[i];

            const bool hasRegister = machine->HasMsr(0x1B1);
            // Clearing succeeds only where 0x1B1 exists; on other machines the status is 0, so the
            // next check still holds.
            EXPECT_EQ(cpu.ClearPackageThermalLog(), hasRegister);
            // Clearing drops the odd-numbered log bits and keeps the rest; for server socket 1,
            // 0x300A & ~0xAAAA leaves 0x1000.
            EXPECT_EQ(cpu.ReadPackageThermalStatus(), status & ~0xAAAAu) << "status bits and the reading stay";
        }
        Stop();
    }
}

TEST_F(CPUTest, CoreAndThreadOperationsRunOnTheirOwnProcessor)
{
    Start("server");
    CreateModels();
    // On the server profile socket 1 covers logical processors 56 to 111, so thread n maps to
    // processor 56 + n.
    CPU& socket1 = *cpus[1];
    // TSC_AUX holds each processor's own index.
    for (unsigned n = 0; n < socket1.GetThreadCount(); ++n)
        EXPECT_EQ(socket1.ReadMSR(n, 0xC0000103), 56u + n);
    // Writing through thread 3 must change processor 59 only; 58 keeps its own index.
    ASSERT_TRUE(socket1.WriteMSR(3, 0xC0000103, {0xBEEF, 0}));
    EXPECT_EQ(Msr(59, 0xC0000103), 0xBEEFu);
    EXPECT_EQ(Msr(58, 0xC0000103), 58u);

    // Core i's DTS and voltage differ with i; socket 1 runs 3 degrees cooler.
    for (unsigned i = 0; i < 8; ++i) {
        // The simulated DTS repeats every four cores: core 5 reads 51 on socket 0 and 48 on socket
        // 1.
        EXPECT_EQ(cpus[0]->ReadCoreDTS(i), 50 + static_cast<int>(i % 4));
        EXPECT_EQ(socket1.ReadCoreDTS(i), 47 + static_cast<int>(i % 4));
        EXPECT_EQ(socket1.ReadCoreVoltage(i), (0x1A00 + 0x20 * (i % 4)) / 8192.0);
        EXPECT_EQ(socket1.ReadCoreRatio(i), 25);
    }
    EXPECT_EQ(socket1.ReadPackageDTS(), 47.0);
    // The temperature is tjMax minus the DTS reading: 92 - 47 = 45.
    EXPECT_EQ(socket1.ReadPackageTemperature(), 92 - 47);
    EXPECT_NE(cpus[0]->ReadPPIN(), socket1.ReadPPIN());
    EXPECT_EQ(socket1.ReadThermalMargin(), 47 << 8);
    EXPECT_EQ(socket1.ReadUncoreMinRatio(), 12);
    EXPECT_EQ(socket1.ReadUncoreMaxRatio(), 24);
    EXPECT_EQ(socket1.ReadUncoreRatio(), 18);
    EXPECT_EQ(socket1.ReadPackageVoltage(), 0.8125);
    EXPECT_EQ(socket1.ReadPackageRatio(), 25.0);
    EXPECT_EQ(socket1.ReadDRAMPowerInfo(), 60.0);
    EXPECT_EQ(socket1.ReadMicrocodeRevision(), 0x0200005Eu);
    EXPECT_EQ(socket1.m_busNumber, (std::array<int, 8>{0x80, 0x85, 0xAE, 0xD7, 0xFE, 0xFF, 0, 0}));

    // Per-thread counters are read on the socket's n-th processor.
    machine->DefineMsr(0xE8, platform::sim::RegisterScope::Thread);
    machine->DefineMsr(0x30A, platform::sim::RegisterScope::Thread);
    machine->SetMsr(61, 0xE8, 6100);
    machine->SetMsr(61, 0x30A, 6110);
    EXPECT_EQ(socket1.ReadAPERF(5), 6100u);
    EXPECT_EQ(socket1.ReadUnhaltedCycles(5), 6110u);
    EXPECT_EQ(socket1.ReadFixedCounter(5, 1), 6110u);
}

TEST_F(CPUTest, TurboAndUncoreRatioReadModifyWrite)
{
    Start("server");
    CreateModels();
    CPU& cpu = *cpus[1];
    // Register 0x1A0 is read on processor 56, the first logical processor of socket 1, where the
    // models operate.
    const uint64_t misc = Msr(56, 0x1A0);
    EXPECT_TRUE(cpu.IsCoreTurboEnabled(3));
    ASSERT_TRUE(cpu.SetCoreTurbo(3, false));
    // Disabling turbo only sets bit 38; enabling it again must give back the exact earlier value.
    EXPECT_EQ(Msr(56, 0x1A0), misc | (1ull << 38));
    EXPECT_FALSE(cpu.IsCoreTurboEnabled(3));
    EXPECT_TRUE(cpus[0]->IsCoreTurboEnabled(0)) << "the other socket keeps turbo";
    ASSERT_TRUE(cpu.SetCoreTurbo(3, true));
    EXPECT_EQ(Msr(56, 0x1A0), misc);

    // The seeded value has nonzero bits in both halves, so the check below shows which bits the
    // write keeps.
    machine->SetMsr(56, 0x620, 0xABCD1234'0000FF18ull);
    ASSERT_TRUE(cpu.WriteUncoreMaxRatio(0x9E));
    // 0x9E & 0x7F = 0x1E replaces bits 6:0, so the low word 0xFF18 becomes 0x7F1E and the upper 32
    // bits stay.
    EXPECT_EQ(Msr(56, 0x620), 0xABCD1234'00007F1Eull) << "ratio masked to 7 bits, min ratio and high half kept";
}

TEST_F(CPUTest, RaplUnitsPowerLimitFieldsAndVoltage)
{
    Start("server");
    // The divisors are powers of two of these fields: 2^3 = 8 for power, 2^14 = 16384 for energy,
    // 2^10 = 1024 for time.
    machine->SetMsr(0, 0x606, (10ull << 16) | (14ull << 8) | 3);
    // PL1 window: bits 21:17 = 10, bits 23:22 = 1; PL2 window: bits 53:49 = 7, bits 55:54 = 3.
    machine->SetMsr(0, 0x610, 0x00CE8000'00548000ull);
    // Bits 47:32 hold the voltage: 0x1A00 / 8192 = 0.8125 V.
    machine->SetMsr(0, 0x198, 0x1A00ull << 32);
    CreateModels();
    CPU& cpu = *cpus[0];
    EXPECT_EQ(cpu.m_powerDivisor, 8.0);
    EXPECT_EQ(cpu.m_energyDivisor, 16384.0);
    EXPECT_EQ(cpu.m_timeDivisor, 1024.0);
    EXPECT_EQ(cpu.m_dramEnergyDivisor, 65536.0);
    // 2^10 * (1 + 1/4) / 1024 = 1.25 s; the PL2 window is 2^7 * (1 + 3/4) / 1024 in the same way.
    EXPECT_EQ(cpu.ReadPL1Window(), 1.25);
    EXPECT_EQ(cpu.ReadPL2Window(), 128.0 * 1.75 / 1024.0);
    const uint64_t before = Msr(0, 0x610);
    ASSERT_TRUE(cpu.WritePL1(125));
    // 125 W times the power divisor 8 is 1000 = 0x3E8, written into bits 14:0 only.
    EXPECT_EQ(Msr(0, 0x610), (before & ~0x7FFFull) | 0x3E8);
    ASSERT_TRUE(cpu.WritePL2(5000));
    // 5000 * 8 = 40000 = 0x9C40 does not fit in 15 bits; 0x1C40 is stored and bits 47 and up stay
    // as they were.
    EXPECT_EQ((Msr(0, 0x610) >> 32) & 0x7FFF, (5000u * 8) & 0x7FFF) << "confined to the field";
    EXPECT_EQ(Msr(0, 0x610) >> 47, before >> 47);
    EXPECT_EQ(cpu.ReadPackageVoltage(), 0.8125);
}

TEST_F(CPUTest, TemperatureFromTjMaxAndTheFreshDts)
{
    Start("desktop-gfx");
    // The DTS field of the package status starts at bit 16; with tjMax 100 the temperature is 100
    // - 37 = 63.
    machine->SetMsr(0, 0x1B1, 37ull << 16);
    CreateModels();
    CPU& cpu = *cpus[0];
    EXPECT_EQ(cpu.m_tjMax, 100u);
    EXPECT_EQ(cpu.ReadPackageTemperature(), 63);
    EXPECT_EQ(cpu.m_lastPackageDTS, 37.0);
    // 0x2004 sets bits 2 and 13 and leaves bit 0 clear; the accessors report the value from this
    // fresh read.
    machine->SetMsr(0, 0x1B1, 0x2004);
    cpu.ReadPackageThermalStatus();
    EXPECT_EQ(cpu.IsPackagePROCHOT(), 1u);
    EXPECT_EQ(cpu.GetPackageLogBit13(), 1u);
    EXPECT_EQ(cpu.IsPackageThermalStatus(), 0u);
}

TEST_F(CPUTest, BusNumbersBySignature)
{
    struct Case {
        uint32_t signature;
        int k4;
        int k6;
    };
    // Bytes 0 to 5 hold 0x11 to 0x66 and bytes 6 and 7 are zero, so each expected result shows
    // which byte was taken.
    const uint64_t value = 0x0000'6655'4433'2211ull;
    // For the first two signatures ReadBusNumber(k) gives byte k (byte 6 is 0); for 0x406E3 both
    // selectors and element 0 give byte 1, 0x22.
    for (const Case& c : {Case{0x50654, 0x55, 0}, Case{0x5065B, 0x55, 0}, Case{0x406E3, 0x22, 0x22}}) {
        SCOPED_TRACE(c.signature);
        MachineProfile p = Profile("ws");
        p.signature = c.signature;
        Start(std::move(p));
        machine->SetMsr(0, 0x300, value);
        CreateModels();
        EXPECT_EQ(cpus[0]->ReadBusNumber(4), c.k4);
        EXPECT_EQ(cpus[0]->ReadBusNumber(6), c.k6);
        EXPECT_EQ(cpus[0]->m_busNumber[0], c.signature == 0x406E3 ? 0x22 : 0x11);
        Stop();
    }
}

TEST_F(CPUTest, CacheSizesFromLeafFour)
{
    MachineProfile p = Profile("desktop-gfx");
    platform::sim::ProcessorIdentity identity;
    platform::sim::CacheDescriptor l2;
    l2.level = 2;
    l2.ways = 12;
    l2.sets = 2048;
    // With one way, 8 sets and 512 bytes, each set-way here stands for 64 bytes.
    platform::sim::CacheDescriptor tiny;  // 512 bytes: below 1024, kept unshifted
    tiny.type = 1;
    tiny.ways = 1;
    tiny.sets = 8;
    identity.caches = {l2, tiny};
    p.cpuid = platform::sim::MakeCpuid(identity);
    Start(std::move(p));
    CreateModels();
    // 12 ways * 2048 sets * 64 bytes = 1572864 bytes = 1536 KB; the L3 stays 0 because no
    // descriptor for it is given.
    EXPECT_EQ(cpus[0]->m_l2CacheKB, 1536u);
    EXPECT_EQ(cpus[0]->m_l1DCacheKB, 512u);
    EXPECT_EQ(cpus[0]->m_l3CacheKB, 0u);
}

TEST_F(CPUTest, FurtherRegisterOperations)
{
    Start("server");
    machine->SetMsr(0, 0x1AE, 0x8877665544332211ull);
    machine->SetMsr(0, 0x1A2, 0x055C0A00);
    CreateModels();
    CPU& cpu = *cpus[0];
    // Group 1 covers 9 to 16 cores with one byte each, so 9 reads byte 0 (0x11) and 16 reads byte
    // 7 (0x88).
    EXPECT_EQ(cpu.GetTurboRatioLimitByte(1, 9), 0x11);
    EXPECT_EQ(cpu.GetTurboRatioLimitByte(1, 16), 0x88);
    EXPECT_EQ(cpu.GetTurboRatioLimitByte(0, 1), 38);
    EXPECT_EQ(cpu.GetTurboRatioLimitByte(1, 25), 0);
    EXPECT_EQ(cpu.GetTurboRatioLimitByte(2, 1), 0) << "the server has no 0x1AF";
    // From 0x055C0A00, bits 27:24 give the offset 5 and bits 15:8 give TControl 0x0A = 10.
    EXPECT_EQ(cpu.ReadTCCOffset(), 5);
    EXPECT_EQ(cpu.ReadTControl(), 10);

    machine->SetRecordRequests(true);
    // Each of these selectors is outside its range, and the empty request log shows nothing was
    // read for them.
    EXPECT_EQ(cpu.GetTurboRatioLimitByte(3, 1), 0);
    EXPECT_EQ(cpu.ReadFixedCounter(0, 3), 0u);
    EXPECT_EQ(cpu.ReadPackageCStateCounter(4), 0u);
    EXPECT_EQ(cpu.ReadCoreCStateCounter(0, 5), 0u);
    EXPECT_TRUE(machine->RecordedRequests().empty()) << "out-of-range selectors read nothing";

    uint32_t cores = 7;
    double ratio = 7;
    // Group 8 is out of range: both registers are still read, but the outputs keep their earlier
    // values.
    cpu.GetTurboRatioGroup(8, cores, ratio);
    EXPECT_EQ(machine->RecordedRequests().size(), 2u) << "both registers are still read";
    EXPECT_EQ(cores, 7u);
    EXPECT_EQ(ratio, 7.0);

    // C-state counters by type.
    for (uint32_t msr : {0x60Du, 0x3F8u, 0x3F9u})
        machine->DefineMsr(msr, platform::sim::RegisterScope::Package, msr * 10);
    for (uint32_t msr : {0x3FCu, 0x3FDu, 0x3FEu})
        machine->DefineMsr(msr, platform::sim::RegisterScope::Core, msr * 10);
    // Core 2 of socket 0 is processors 4 and 5, so a core counter is read on processor 4.
    machine->SetMsr(4, 0x3FD, 1);
    EXPECT_EQ(cpu.ReadPackageCStateCounter(5), 0x60Du * 10);
    EXPECT_EQ(cpu.ReadPackageCStateCounter(6), 0x3F8u * 10);
    EXPECT_EQ(cpu.ReadPackageCStateCounter(7), 0x3F9u * 10);
    EXPECT_EQ(cpu.ReadCoreCStateCounter(2, 2), 0x3FCu * 10);
    EXPECT_EQ(cpu.ReadCoreCStateCounter(2, 3), 1u) << "core 2 is processors 4 and 5";
    EXPECT_EQ(cpu.ReadCoreCStateCounter(2, 4), 0x3FEu * 10);

    ASSERT_TRUE(cpu.ClearCoreThermalLog(2));
    EXPECT_TRUE(cpus[1]->PinToFirstLogicalProcessor());
    // Pinning socket 1 moves the simulated thread to processor 56, its first logical processor.
    EXPECT_EQ(machine->CurrentProcessor(), 56);
}

TEST_F(CPUTest, MailboxReadSplitsTheRegister)
{
    Start("server");
    CreateModels();
    // Replace the mailbox model by a plain register to read a fixed value.
    machine->SetMsrHooks(0x150, {}, {});
    machine->SetMsr(56, 0x150, (1ull << 63) | (0x1Aull << 32) | 0x123);
    uint32_t code = 9, busy = 9, data = 9, high = 9;
    // From the raw value: code is bits 39:32 (0x1A), busy is bit 63, data is the low word and high
    // is the whole upper word, 0x8000001A.
    cpus[1]->ReadOCMailbox(code, busy, data, high);
    EXPECT_EQ(code, 0x1Au);
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(data, 0x123u);
    EXPECT_EQ(high, 0x8000001Au);

    ASSERT_TRUE(cpus[1]->WriteCoreOCMailbox(2, 0x400000, 0x11));
    // The stored value has 0x11 in the upper word and 0x400000 in the lower word.
    EXPECT_EQ(Msr(56, 0x150), 0x00000011'00400000ull);
}

TEST_F(CPUTest, FactoryChoosesByGenerationAndVendor)
{
    struct Case {
        const char* profile;
        uint32_t leaf1Eax;
        const std::type_info& model;
        uint32_t signature;
    };
    const std::vector<Case> cases = {
        {"server", 0x50657, typeid(DravikEPCPU), 0x50657},
        {"server", 0x306E4, typeid(TessarayEPCPU), 0x306E4},
        {"server", 0x206A7, typeid(TessarayCPU), 0x206A7},
        {"server", 0x306D4, typeid(QuennorUCPU), 0x306D4},
        {"server", 0x406F1, typeid(PellumEPCPU), 0x406F1},
        {"server", 0x506E3, typeid(GenericQuorlCPU), 0x506E3},
        // Processor type and reserved bits are no part of the signature.
        {"server", 0xFF053654, typeid(DravikEPCPU), 0x50654},
        // Another vendor's processor is generic whatever its signature says.
        {"other-vendor", 0x50654, typeid(GenericQuorlCPU), 0x50654},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf1Eax);
        MachineProfile p = Profile(c.profile);
        p.signature = c.leaf1Eax;
        Start(std::move(p));
        // Builds a single model straight from the factory for socket 0, without CreateModels.
        auto cpu = CreateCPU(0, msr.get(), topology.get());
        ASSERT_TRUE(cpu);
        EXPECT_STREQ(typeid(*cpu).name(), c.model.name());
        EXPECT_EQ(cpu->m_signature, c.signature);
        EXPECT_EQ(cpu->GetReferenceClock(), 100'000'000.0);
        Stop();
    }
}

TEST_F(CPUTest, FailedReadsGiveZeroAndUnitDivisors)
{
    Start("other-vendor");
    CreateModels();
    CPU& cpu = *cpus[1];
    // A failed read yields 0, and 2 to the power 0 gives each divisor 1.
    EXPECT_EQ(cpu.m_powerDivisor, 1.0);
    EXPECT_EQ(cpu.m_energyDivisor, 1.0);
    EXPECT_EQ(cpu.m_timeDivisor, 1.0);
    EXPECT_EQ(cpu.ReadPL1Window(), 1.0) << "2^0 * (1 + 0) / 1";
    EXPECT_EQ(cpu.ReadPackageEnergy(), 0.0);
    EXPECT_EQ(cpu.ReadPackageTemperature(), 0);
    EXPECT_TRUE(cpu.IsCoreTurboEnabled(0)) << "bit 38 of a zero value is clear";
    machine->SetRecordRequests(true);
    // Each of these read-modify-writes fails at the read, so no write request may be recorded.
    EXPECT_FALSE(cpu.SetCoreTurbo(0, false));
    EXPECT_FALSE(cpu.WriteUncoreMaxRatio(20));
    EXPECT_FALSE(cpu.ClearCoreThermalLog(0));
    EXPECT_EQ(WriteRequests(), 0u);
    uint32_t code = 9, busy = 9, data = 9, high = 9;
    cpu.ReadOCMailbox(code, busy, data, high);
    EXPECT_EQ(code + busy + data + high, 0u);
    EXPECT_EQ(cpu.ReadMSR(0, 0x610), 0u);
    // TSC_AUX is the only register shown readable on this machine: socket 1 has 16 threads, so its
    // thread 0 reads 16.
    EXPECT_EQ(cpu.ReadMSR(0, 0xC0000103), 16u);
}

}  // namespace
