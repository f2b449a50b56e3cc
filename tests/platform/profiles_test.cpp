/*
 * Checks the profile catalogue and the identity and register seeds of each profile. The checks
 * cover profile names, vendor and signature through CPUID, a unique APIC id per processor and one
 * brand string per socket. They also check that frequency, power limit, turbo and temperature
 * seeds agree, that server bus numbers point at existing PCI functions, and how the overclocking
 * mailbox works. A mailbox write carries the command in the upper 32 bits and the data in the
 * lower 32. A read shows busy in bit 63 for a number of reads, then a return code in bits 32-39.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/sim/OCMailbox.h"
#include "platform/sim/Profiles.h"
#include "platform/sim/SimMachine.h"

namespace {

using platform::sim::OCMailbox;
using platform::sim::SimMachine;

std::shared_ptr<SimMachine> Machine(const std::string& name)
{
    auto profile = platform::sim::FindProfile(name);
    EXPECT_TRUE(profile) << name;
    return std::make_shared<SimMachine>(*profile);
}

// Appends the 4 bytes of each register in memory order and cuts at the first NUL, so vendor
// registers ebx, edx, ecx join into one 12-character string.
std::string Text(std::initializer_list<uint32_t> words)
{
    std::string s;
    for (uint32_t w : words)
        s.append(reinterpret_cast<const char*>(&w), 4);
    return s.substr(0, s.find('\0'));
}

// Concatenates the three brand leaves, 16 bytes each, for at most 48 characters.
std::string Brand(const SimMachine& m, int lp)
{
    std::string brand;
    for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
        const auto r = m.CpuidOn(lp, leaf, 0);
        brand += Text({r.eax, r.ebx, r.ecx, r.edx});
    }
    return brand;
}

uint64_t Msr(SimMachine& m, int lp, uint32_t msr)
{
    uint64_t v = 0;
    EXPECT_TRUE(m.ExecuteReadMsr(lp, msr, v)) << std::hex << msr;
    return v;
}

TEST(ProfilesTest, TheDefaultServerComesFirstAndEveryNameIsFound)
{
    const auto names = platform::sim::ProfileNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), platform::sim::kDefaultProfile);
    // A set no smaller than the list means that no profile name appears twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const auto& name : names)
        EXPECT_TRUE(platform::sim::FindProfile(name)) << name;
    EXPECT_FALSE(platform::sim::FindProfile("no-such-machine"));

    auto server = Machine("server");
    EXPECT_EQ(server->Profile().signature, 0x50654u);
    EXPECT_EQ(server->ProcessorCount(), 112);
    EXPECT_EQ(server->Processor(111).group, 1);
    // This register reads back the logical processor's own index.
    EXPECT_EQ(Msr(*server, 77, 0xC0000103), 77u);
    server->AdvanceMicroseconds(10);
    // At 2.5 GHz, 10 microseconds is 25,000 ticks.
    EXPECT_EQ(Msr(*server, 5, 0x10), 10u * 2500);
}

struct IdentityCase {
    const char* profile;
    const char* vendor;
    bool topologyLeaf;
    uint32_t admittedFamily;  // signature with the stepping cleared
};

TEST(ProfilesTest, CpuidTellsSocketsAndProcessorsApart)
{
    const std::vector<IdentityCase> cases = {
        {"server", "GenuineQuorl", true, 0x50650},        {"ws", "GenuineQuorl", true, 0x50650},
        {"desktop", "GenuineQuorl", true, 0x506E0},       {"desktop-gfx", "GenuineQuorl", true, 0x406E0},
        {"legacy-ep", "GenuineQuorl", false, 0x306F0},    {"other-vendor", "AuthenticAMD", false, 0xA50F00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        auto m = Machine(c.profile);
        const auto& p = m->Profile();
        EXPECT_EQ(p.signature & ~0xFu, c.admittedFamily);
        const auto leaf0 = m->CpuidOn(0, 0, 0);
        EXPECT_EQ(Text({leaf0.ebx, leaf0.edx, leaf0.ecx}), c.vendor);
        // Leaf 0xB has a nonzero ebx only on profiles that provide the topology leaf.
        EXPECT_EQ(m->CpuidOn(0, 0xB, 0).ebx != 0, c.topologyLeaf);
        std::set<uint32_t> apicIds;
        std::set<std::string> brands;
        for (int lp = 0; lp < m->ProcessorCount(); ++lp) {
            const auto& me = m->Processor(lp);
            // Bits 24-31 of leaf 1 ebx hold the low byte of the processor's APIC id.
            EXPECT_EQ(m->CpuidOn(lp, 1, 0).ebx >> 24, me.apicId & 0xFF);
            EXPECT_EQ(m->CpuidOn(lp, 1, 0).eax, p.signature);
            apicIds.insert(me.apicId);
            brands.insert(Brand(*m, lp));
            EXPECT_NE(Brand(*m, lp).find("socket " + std::to_string(me.socket)), std::string::npos);
        }
        EXPECT_EQ(apicIds.size(), static_cast<size_t>(m->ProcessorCount()));
        EXPECT_EQ(brands.size(), static_cast<size_t>(p.sockets)) << "one brand per socket";
        // Core ids have gaps, as on real parts: the largest id is beyond the core count.
        EXPECT_GT(m->Processor(m->ProcessorCount() - 1).apicId & 0xFF,
                  static_cast<uint32_t>(p.coresPerSocket * p.threadsPerCore - 1) % 256);
    }
}

TEST(ProfilesTest, QuorlRegisterSeedsAgreeWithEachOther)
{
    for (const auto& name : platform::sim::ProfileNames()) {
        auto m = Machine(name);
        const auto& p = m->Profile();
        SCOPED_TRACE(name);
        if (name == "other-vendor") {
            uint64_t v = 0;
            // The profile of the other vendor refuses each of these reads.
            for (uint32_t msr : {0xCEu, 0x606u, 0x610u, 0x1A2u, 0x150u})
                EXPECT_FALSE(m->ExecuteReadMsr(0, msr, v)) << std::hex << msr;
            continue;
        }
        const uint64_t info = Msr(*m, 0, 0xCE);
        // The nominal frequency of the brand and the time-stamp counter is the base ratio.
        EXPECT_EQ(((info >> 8) & 0xFF) * 100'000'000ull, p.tscHz);
        const uint64_t units = Msr(*m, 0, 0x606);
        // The low 4 bits give n, with one watt equal to 2^n units; for n = 3, each unit is 1/8 W.
        const double watt = static_cast<double>(1u << (units & 0xF));
        const uint64_t limits = Msr(*m, 0, 0x610);
        const double tdp = static_cast<double>(Msr(*m, 0, 0x614) & 0x7FFF) / watt;
        // PL1 is in bits 0-14 and PL2 in bits 32-46, both in the same units as TDP.
        const double pl1 = static_cast<double>(limits & 0x7FFF) / watt;
        const double pl2 = static_cast<double>((limits >> 32) & 0x7FFF) / watt;
        EXPECT_GT(tdp, 0);
        EXPECT_EQ(pl1, tdp);
        EXPECT_GT(pl2, pl1);
        // The highest turbo ratio is above the base ratio.
        EXPECT_GT(Msr(*m, 0, 0x1AD) & 0xFF, (info >> 8) & 0xFF);
        // Each socket reads its own temperatures, below TjMax.
        const uint64_t tjMax = (Msr(*m, 0, 0x1A2) >> 16) & 0xFF;
        std::set<uint64_t> packageDts;
        // Stepping by one socket's worth of processors visits the first processor of each socket,
        // whose package readouts must all differ.
        for (int lp = 0; lp < m->ProcessorCount(); lp += p.coresPerSocket * p.threadsPerCore)
            packageDts.insert((Msr(*m, lp, 0x1B1) >> 16) & 0x7F);
        EXPECT_EQ(packageDts.size(), static_cast<size_t>(p.sockets));
        EXPECT_LT(*packageDts.rbegin(), tjMax);
        EXPECT_EQ(Msr(*m, 0, 0x1A0) & (1ull << 38), 0u) << "turbo enabled";
        EXPECT_TRUE(OCMailbox::Of(*m)) << "every Quorl profile has the mailbox";
    }
}

TEST(ProfilesTest, ServerBusNumbersNameTheSocketsUncoreDevices)
{
    auto m = Machine("server");
    for (int socket = 0; socket < 2; ++socket) {
        // Socket s begins at processor s x 56. Bit 63 marks the register valid, and bits 0-7 and
        // 8-15 hold two bus numbers.
        const uint64_t buses = Msr(*m, socket * 56, 0x300);
        EXPECT_TRUE(buses >> 63) << "valid";
        const auto stack0 = static_cast<uint32_t>(buses & 0xFF);
        const auto stack1 = static_cast<uint32_t>((buses >> 8) & 0xFF);
        EXPECT_TRUE(m->HasPciFunction(stack0, 5, 0));
        EXPECT_TRUE(m->HasPciFunction(stack1, 29, 1));
        EXPECT_TRUE(m->HasPciFunction(stack1, 30, 3));
        EXPECT_EQ(m->GetPciDword(stack0, 5, 0, 0x90) & 0xFC000000u, 0x80000000u);
    }
    // The window decodes the capability registers of both sockets.
    uint64_t capid0 = 0;
    // The window packing is the same as elsewhere: bus 0x85, device 30, function 3, offset 0x84.
    ASSERT_TRUE(m->ExecuteReadPhysical(0x80000000ull + (0x85ull << 20) + (30ull << 15) + (3ull << 12) + 0x84, 4, capid0));
    EXPECT_EQ((capid0 >> 3) & 0x7, 7u) << "server segment";
}

class OCMailboxTest : public ::testing::Test {
protected:
    std::shared_ptr<SimMachine> m = Machine("server");
    std::shared_ptr<OCMailbox> mailbox = OCMailbox::Of(*m);

    bool Write(int lp, uint32_t command, uint32_t data)
    {
        return m->ExecuteWriteMsr(lp, OCMailbox::kMsr, (static_cast<uint64_t>(command) << 32) | data);
    }
    uint64_t Read(int lp) { return Msr(*m, lp, OCMailbox::kMsr); }
};

TEST_F(OCMailboxTest, CommandReadsBusyThenItsReturnCode)
{
    ASSERT_TRUE(mailbox);
    ASSERT_TRUE(Write(0, 0x80000015, 8));
    // Processor 1 shares the package's mailbox, so its read also shows busy. The third read shows
    // completion with code 0.
    EXPECT_TRUE(Read(0) >> 63);
    EXPECT_TRUE(Read(1) >> 63) << "one mailbox for the whole package";
    const uint64_t done = Read(0);
    EXPECT_FALSE(done >> 63);
    EXPECT_EQ((done >> 32) & 0xFF, 0u);
    EXPECT_TRUE(mailbox->PerCoreOverride(0));
    EXPECT_FALSE(mailbox->PerCoreOverride(1));

    // The other package has its own, idle mailbox.
    EXPECT_EQ(Read(56) >> 63, 0u);
}

TEST_F(OCMailboxTest, VoltageOffsetsPerCoreAndPerDomain)
{
    // With no busy reads, each command completes at once, so consecutive writes are not dropped.
    mailbox->SetBusyReads(0);
    ASSERT_TRUE(Write(0, 0x80000015, 8));
    // Processor 6 is core 3, since each core has two threads.
    ASSERT_TRUE(Write(6, 0x80000011, 4u << 21));   // core 3
    ASSERT_TRUE(Write(0, 0x80000211, 4u << 21));   // CLR domain, package-wide
    // Setting lookups take socket, domain and optionally core. Core 2 was never set, so its lookup
    // is empty.
    EXPECT_EQ(mailbox->VoltageSetting(0, 0, 3), 4u << 21);
    EXPECT_FALSE(mailbox->VoltageSetting(0, 0, 2));
    EXPECT_EQ(mailbox->VoltageSetting(0, 2), 4u << 21);

    ASSERT_TRUE(Write(6, 0x80000010, 0));
    EXPECT_EQ(Read(6) & 0xFFFFFFFF, 4u << 21) << "a get returns the setting";

    // The log records all four commands in order, including the get, with the core each one
    // targeted.
    const auto commands = mailbox->Commands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[1].core, 3);
    EXPECT_EQ(commands[1].command, 0x80000011u);
}

TEST_F(OCMailboxTest, WritesWhileBusyAreDroppedAndFailuresReported)
{
    ASSERT_TRUE(Write(0, 0x80000011, 1u << 21));
    // This write arrives while the first command is still busy, so it is dropped and counted, and
    // the first value stays in effect.
    ASSERT_TRUE(Write(0, 0x80000011, 9u << 21));
    EXPECT_EQ(mailbox->DroppedWrites(), 1u);
    Read(0);
    Read(0);
    EXPECT_EQ(mailbox->VoltageSetting(0, 0), 1u << 21);

    // Makes the next command on socket 0 fail with code 0x1A once its busy reads are over.
    mailbox->FailNextCommand(0, 0x1A);
    ASSERT_TRUE(Write(0, 0x80000211, 2u << 21));
    Read(0);
    Read(0);
    EXPECT_EQ((Read(0) >> 32) & 0xFF, 0x1Au);
    EXPECT_FALSE(mailbox->VoltageSetting(0, 2)) << "a failed command changes nothing";

    // An unknown command completes with the invalid-command code.
    ASSERT_TRUE(Write(0, 0x80000099, 0));
    Read(0);
    Read(0);
    EXPECT_EQ((Read(0) >> 32) & 0xFF, OCMailbox::kInvalidCommand);
}

}  // namespace
