/*
 * Tests a simulated machine built from the "server" profile: its processor layout and
 * per-processor CPUID answers, register scopes and bit masks, PCI configuration reached directly
 * and through a physical-memory window, thread affinity, a clock that drives file time, the
 * time-stamp counter and tickers, and attached models. Each test builds its own machine through
 * Server(), so no state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "platform/sim/Profiles.h"
#include "platform/sim/SimMachine.h"

namespace {

using platform::sim::RegisterScope;
using platform::sim::SimMachine;

// Joins EAX, EBX, ECX and EDX of the three brand-string leaves as they lie in memory, 4 bytes
// each, giving a 48-byte string for one logical processor.
std::string Brand(const SimMachine& m, int lp)
{
    std::string brand;
    for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
        const auto r = m.CpuidOn(lp, leaf, 0);
        for (uint32_t reg : {r.eax, r.ebx, r.ecx, r.edx})
            brand.append(reinterpret_cast<const char*>(&reg), 4);
    }
    return brand;
}

std::shared_ptr<SimMachine> Server()
{
    return std::make_shared<SimMachine>(*platform::sim::FindProfile("server"));
}

TEST(SimMachineTest, ServerLayoutHasTwoGroupsAndCpuidPerProcessor)
{
    auto m = Server();
    ASSERT_EQ(m->ProcessorCount(), 112);
    // With two groups over 112 processors, processor 57 is the second one of group 1 (56 + 1), as
    // the next check confirms in reverse.
    EXPECT_EQ(m->Processor(57).group, 1);
    EXPECT_EQ(m->Processor(57).bit, 1);
    EXPECT_EQ(m->ProcessorAt(1, 1), 57);
    // The server has no group 2, so the lookup gives -1.
    EXPECT_EQ(m->ProcessorAt(2, 0), -1);
    // Sockets and threads answer CPUID differently, so a stray access shows.
    EXPECT_NE(m->CpuidOn(0, 1, 0).ebx, m->CpuidOn(56, 1, 0).ebx);
    // Processors 0 and 1 sit in the same socket, so this shows that threads differ as well as
    // sockets.
    EXPECT_NE(m->CpuidOn(0, 1, 0).ebx, m->CpuidOn(1, 1, 0).ebx);
    EXPECT_NE(Brand(*m, 0), Brand(*m, 56));
    std::set<uint32_t> apicIds;
    for (int lp = 0; lp < m->ProcessorCount(); ++lp)
        apicIds.insert(m->Processor(lp).apicId);
    // A set of 112 entries means every logical processor has its own APIC ID.
    EXPECT_EQ(apicIds.size(), 112u);
}

TEST(SimMachineTest, RegisterScopesShareWhatHardwareShares)
{
    auto m = Server();
    m->DefineMsr(0x611, RegisterScope::Package, 5);
    m->DefineMsr(0x3FC, RegisterScope::Core, 0);
    m->DefineMsr(0xE7, RegisterScope::Thread, 0);
    // All three writes go to processor 3, and each case below reads from a neighbour to see how
    // far the value spread.
    ASSERT_TRUE(m->ExecuteWriteMsr(3, 0x611, 77));
    ASSERT_TRUE(m->ExecuteWriteMsr(3, 0x3FC, 9));
    ASSERT_TRUE(m->ExecuteWriteMsr(3, 0xE7, 1));
    uint64_t v = 0;
    struct Case {
        int lp;
        uint32_t msr;
        uint64_t expected;
    };
    // Processor 55 shares processor 3's package but 56 does not, so 56 keeps the default 5.
    // Processor 2 shares 3's core but 4 does not. The thread-scoped register changes only on 3.
    for (const Case& c : {Case{55, 0x611, 77}, Case{56, 0x611, 5}, Case{2, 0x3FC, 9}, Case{4, 0x3FC, 0},
                          Case{2, 0xE7, 0}, Case{3, 0xE7, 1}}) {
        ASSERT_TRUE(m->ExecuteReadMsr(c.lp, c.msr, v));
        EXPECT_EQ(v, c.expected) << c.lp << " " << std::hex << c.msr;
    }
    // A register that was never defined fails both the read and the write.
    EXPECT_FALSE(m->ExecuteReadMsr(0, 0x12345, v));
    EXPECT_FALSE(m->ExecuteWriteMsr(0, 0x12345, 1));
}

TEST(SimMachineTest, ReadOnlyAndWriteOneToClearBits)
{
    auto m = Server();
    // Bit 0 read-only status, bit 1 sticky log (write 1 to clear), bits 8-15 writable.
    m->DefineMsr(0x19C, RegisterScope::Thread, 0x3, 0xFF00, 0x2);
    // Writing 0xAB00 sets bits 8-15 to 0xAB. Read-only bit 0 and the log bit 1, written as 0, both
    // stay 1, giving 0xAB03. The next write has bit 1 set, which clears it, so the value becomes
    // 0xAB01.
    ASSERT_TRUE(m->ExecuteWriteMsr(0, 0x19C, 0xAB00));
    EXPECT_EQ(m->GetMsr(0, 0x19C), 0xAB03u) << "writing 0 to the log bit keeps it";
    ASSERT_TRUE(m->ExecuteWriteMsr(0, 0x19C, 0xAB03));
    EXPECT_EQ(m->GetMsr(0, 0x19C), 0xAB01u) << "writing 1 clears the log, the status stays";
}

TEST(SimMachineTest, ConfigurationSpaceThroughPciAndTheWindow)
{
    auto m = Server();
    m->AddPciFunction(0x3A, 8, 2, 0x20248086);
    m->SetPciDword(0x3A, 8, 2, 0x40, 0x44332211);
    m->SetConfigWindow(0x80000000, 256);
    EXPECT_EQ(m->ExecuteReadPci(0x3A, 8, 2, 0), 0x20248086u);
    EXPECT_EQ(m->ExecuteReadPci(0x3A, 8, 3, 0), 0xFFFFFFFFu) << "absent function";
    // The window address is base | bus<<20 | device<<15 | function<<12, the usual memory-mapped
    // configuration layout.
    const uint64_t at = 0x80000000ull | (0x3Aull << 20) | (8ull << 15) | (2ull << 12);
    uint64_t v = 0;
    // The dword 0x44332211 lies at 0x40 as bytes 11 22 33 44, so two bytes from 0x41 read 0x3322.
    ASSERT_TRUE(m->ExecuteReadPhysical(at + 0x41, 2, v));
    EXPECT_EQ(v, 0x3322u);
    // A one-byte write at 0x42 replaces only the 0x33 byte.
    ASSERT_TRUE(m->ExecuteWritePhysical(at + 0x42, 1, 0xEE));
    EXPECT_EQ(m->GetPciDword(0x3A, 8, 2, 0x40), 0x44EE2211u);
    EXPECT_FALSE(m->ExecuteReadPhysical(0x40000000, 4, v)) << "nothing decodes it";
    EXPECT_FALSE(m->ExecuteReadPhysical(0x500, 4, v));
    // Only the read at 0x500 is counted, even though it failed. The read at 0x40000000 is not
    // counted.
    EXPECT_EQ(m->LowPhysicalReads(), 1u);
}

TEST(SimMachineTest, RestoringTheProcessMaskUnpinsEveryThread)
{
    auto m = Server();
    // Group 1, bit 5 is processor 56 + 5 = 61.
    ASSERT_TRUE(m->SetThreadGroupAffinity(1, 1ull << 5));
    EXPECT_EQ(m->CurrentProcessor(), 61);
    std::thread other([&] {
        ASSERT_TRUE(m->SetThreadGroupAffinity(0, 1ull << 9));
        EXPECT_EQ(m->CurrentProcessor(), 9);
        EXPECT_TRUE(m->SetProcessAffinityMask(m->ProcessAffinityMask()));
    });
    other.join();
    EXPECT_EQ(m->CurrentProcessor(), 0) << "another thread's restore reset this thread too";
    EXPECT_FALSE(m->SetThreadGroupAffinity(2, 1));
    // Group 0 has 56 processors, so bit 60 names none.
    EXPECT_FALSE(m->SetThreadGroupAffinity(0, 1ull << 60));
}

TEST(SimMachineTest, ClockDrivesFileTimeAndTimeStampCounter)
{
    auto m = Server();
    const uint64_t t0 = m->SystemTimeAsFileTime();
    const uint64_t tsc0 = m->ReadTimeStampCounter();
    uint64_t ticked = 0;
    m->AddTicker([&](SimMachine&, uint64_t us) { ticked += us; });
    // File time moves in 100 ns units, so 250,000 µs adds 2,500,000. The counter adds 250,000
    // times the ticks per microsecond.
    m->AdvanceMicroseconds(250'000);
    EXPECT_EQ(m->SystemTimeAsFileTime() - t0, 2'500'000u);
    EXPECT_EQ(m->ReadTimeStampCounter() - tsc0, 250'000u * (m->Profile().tscHz / 1'000'000));
    EXPECT_EQ(ticked, 250'000u);
}

}  // namespace

namespace {

TEST(SimMachineTest, FollowingRealTimeMovesTheClockAndRunsTickers)
{
    auto m = Server();
    uint64_t ticked = 0;
    m->AddTicker([&](SimMachine&, uint64_t us) { ticked += us; });
    m->FollowRealTime();
    const uint64_t t0 = m->NowMicroseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t tsc = 0;
    ASSERT_TRUE(m->ExecuteReadMsr(0, 0x10, tsc));
    const uint64_t elapsed = m->NowMicroseconds() - t0;
    EXPECT_GE(elapsed, 20'000u);
    // Only a clock in the wrong unit or scale comes near: a 20 ms sleep on a loaded machine
    // overruns by milliseconds, 5 s leaves a margin of over 200 times.
    EXPECT_LT(elapsed, 5'000'000u);
    EXPECT_GE(ticked, 20'000u);
    // The counter value divided by the ticks per microsecond must reach the clock time after the
    // sleep. This shows the register follows the same real-time clock from the same origin.
    EXPECT_EQ(tsc / (m->Profile().tscHz / 1'000'000) >= t0 + 20'000, true);
}

}  // namespace

namespace {

TEST(SimMachineTest, AttachedModelsAreFoundByKey)
{
    auto m = Server();
    // An unknown key gives nullptr.
    EXPECT_EQ(m->Attached<int>("nothing"), nullptr);
    m->Attach("answer", std::make_shared<int>(42));
    ASSERT_NE(m->Attached<int>("answer"), nullptr);
    EXPECT_EQ(*m->Attached<int>("answer"), 42);
}

}  // namespace
