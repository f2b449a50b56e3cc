/*
 * Tests how the logical processor list is built from processor relation records on simulated
 * layouts, together with the legacy processor count, thread pinning and small machine helpers.
 * Entries follow the order of the core records and carry a group and a bit within it. The
 * twin-thread flag and the failure value 0xFFFFFFFF depend on the core masks, with the legacy
 * count settling an unclear first record. Pinning uses the list built earlier, and restoring the
 * saved affinity unpins the thread.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hw/CpuId.h"
#include "hw/LogicalProcessors.h"
#include "hw/MachineHelpers.h"
#include "support/SimMachineFixture.h"

namespace {

using platform::ProcessorRelation;
using platform::sim::MachineProfile;

// Starts from the server profile and changes only the counts; FinishLayout derives the rest of the
// layout from them.
MachineProfile Layout(int sockets, int cores, int threads)
{
    MachineProfile p = *platform::sim::FindProfile("server");
    p.sockets = sockets;
    p.coresPerSocket = cores;
    p.threadsPerCore = threads;
    platform::sim::FinishLayout(p);
    return p;
}

ProcessorRelation Core(uint64_t mask, uint16_t group = 0)
{
    return {ProcessorRelation::kProcessorCore, group, mask};
}

class LogicalProcessorListTest : public SimMachineFixture {};

TEST_F(LogicalProcessorListTest, TwoThreadsPerCoreGiveAdjacentEntriesInTwoGroups)
{
    InstallProfile("server");
    EXPECT_EQ(BuildLogicalProcessorList(), 112u);
    EXPECT_TRUE(theTwinlaneEnabled);
    ASSERT_EQ(theLogicalProcessorList.size(), 112u);
    for (size_t i = 0; i < theLogicalProcessorList.size(); ++i) {
        // Entry i sits in group i / 56 at bit i % 56; for example, entry 60 is group 1, bit 4.
        EXPECT_EQ(theLogicalProcessorList[i].group, i / 56) << i;
        EXPECT_EQ(theLogicalProcessorList[i].bit, static_cast<int64_t>(i % 56)) << i;
    }
}

TEST_F(LogicalProcessorListTest, OneThreadPerCoreGivesOneEntryPerCore)
{
    InstallProfile(Layout(1, 6, 1));
    // Single-bit core records arrive out of order, and the package record adds no entries of its
    // own.
    machine->OverrideProcessorRelations({Core(1 << 0), Core(1 << 2), Core(1 << 1), Core(1 << 5), Core(1 << 4),
                                         Core(1 << 3), {ProcessorRelation::kProcessorPackage, 0, 0x3F}});
    EXPECT_EQ(BuildLogicalProcessorList(), 6u);
    EXPECT_FALSE(theTwinlaneEnabled);
    std::vector<int64_t> bits;
    for (const auto& e : theLogicalProcessorList)
        bits.push_back(e.bit);
    EXPECT_EQ(bits, (std::vector<int64_t>{0, 2, 1, 5, 4, 3})) << "the order of the core records";
}

TEST_F(LogicalProcessorListTest, MisleadingFirstRecordIsSettledByTheLegacyCount)
{
    // The first record has one bit, so the quick test says one thread per core, yet the
    // cores hold pairs: the legacy count (two threads per core) decides.
    InstallProfile(Layout(1, 4, 2));
    machine->OverrideProcessorRelations({{ProcessorRelation::kNumaNode, 0, 0x1}, Core(0x03), Core(0x0C), Core(0x30),
                                         Core(0xC0)});
    EXPECT_EQ(BuildLogicalProcessorList(), 8u);
    EXPECT_TRUE(theTwinlaneEnabled);
    EXPECT_EQ(theLogicalProcessorList.size(), 8u);
}

TEST_F(LogicalProcessorListTest, AmbiguousCoreMaskFailsTheBuild)
{
    InstallProfile(Layout(1, 4, 2));
    // 0x06 shares bit 1 with 0x03 and does not match the pairing, so the build stops after the two
    // entries from the first core.
    machine->OverrideProcessorRelations({Core(0x03), Core(0x06), Core(0x30)});
    EXPECT_EQ(BuildLogicalProcessorList(), 0xFFFFFFFFu);
    EXPECT_EQ(theLogicalProcessorList.size(), 2u) << "entries before the bad core stay";
}

TEST_F(LogicalProcessorListTest, MissingProcessorInformationFails)
{
    InstallProfile("server");
    // Without extended processor information the build fails and leaves the list empty.
    machine->SetHasProcessorInformationEx(false);
    EXPECT_EQ(BuildLogicalProcessorList(), 0xFFFFFFFFu);
    EXPECT_TRUE(theLogicalProcessorList.empty());
}

TEST_F(LogicalProcessorListTest, LegacyCountStatuses)
{
    struct Case {
        int sockets, cores, threads;
        unsigned status, logical, coreCount, packages;
    };
    // The system mask covers group 0: one socket of the server layouts.
    const Case cases[] = {
        {2, 28, 2, 6, 56, 28, 1},
        {1, 8, 1, 5, 8, 8, 1},
        {1, 1, 2, 1, 2, 1, 1},
        {1, 1, 1, 4, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sockets << "x" << c.cores << "x" << c.threads);
        InstallProfile(Layout(c.sockets, c.cores, c.threads));
        unsigned logical = 0, cores = 0, packages = 0;
        EXPECT_EQ(CountProcessorsLegacy(logical, cores, packages), c.status);
        EXPECT_EQ(logical, c.logical);
        EXPECT_EQ(cores, c.coreCount);
        EXPECT_EQ(packages, c.packages);
    }
}

TEST_F(LogicalProcessorListTest, LegacyCountRefusesARestrictedProcess)
{
    InstallProfile("server");
    // Limiting the process to four processors gives status 8 and a logical count of 1.
    ASSERT_TRUE(machine->SetProcessAffinityMask(0xF));
    unsigned logical = 0, cores = 0, packages = 0;
    EXPECT_EQ(CountProcessorsLegacy(logical, cores, packages), 8u);
    EXPECT_EQ(logical, 1u);
}

TEST_F(LogicalProcessorListTest, PinningFollowsTheListAndRestoringUnpins)
{
    InstallProfile("server");
    ASSERT_EQ(BuildLogicalProcessorList(), 112u);
    EXPECT_FALSE(PinThreadToLogicalProcessor(112));
    EXPECT_FALSE(PinThreadToLogicalProcessor(-1));
    const SavedAffinity saved = SaveProcessAffinity();
    ASSERT_TRUE(PinThreadToLogicalProcessor(100));
    EXPECT_EQ(machine->CurrentProcessor(), 100);
    CPUIDResult leaf1;
    CPUIDLeaf1(leaf1);
    // CPUID leaf 1 reports the initial APIC ID in EBX bits 31..24, which shows the thread really
    // runs on processor 100.
    EXPECT_EQ(leaf1.ebx >> 24, machine->Processor(100).apicId);
    RestoreProcessAffinity(saved);
    EXPECT_EQ(machine->CurrentProcessor(), 0);
}

TEST(MachineHelpersTest, BitsClockAndVendor)
{
    EXPECT_EQ(HighestSetBit(0), 0);
    // Both 0 and 1 give 0, so the result alone cannot tell an empty value from bit 0.
    EXPECT_EQ(HighestSetBit(1), 0);
    EXPECT_EQ(HighestSetBit(0x80000000u), 31);
    EXPECT_EQ(HighestSetBit(0x30), 5);
    EXPECT_EQ(PopCount64(0), 0u);
    EXPECT_EQ(PopCount64(~0ull), 64u);

    auto profile = *platform::sim::FindProfile("server");
    auto machine = std::make_shared<platform::sim::SimMachine>(profile);
    platform::Install(platform::sim::MakePlatform(machine));
    const uint64_t start = GetMicroseconds();
    // The clock is the FILETIME start value in 100 ns units divided by 10, giving microseconds.
    EXPECT_EQ(start, platform::sim::SimMachine::kStartFileTime / 10);
    machine->AdvanceMicroseconds(1'000'000);
    EXPECT_EQ(GetMicroseconds() - start, 1'000'000u);
    EXPECT_EQ(GetCPUVendor(), kVendorQuorl);

    for (const auto& [vendor, expected] : std::vector<std::pair<std::string, int>>{
             {"AuthenticAMD", kVendorAmd}, {"AMDisbetter!", kVendorAmd}, {"SomeoneElse!", kVendorOther}}) {
        auto p = profile;
        const auto base = p.cpuid;
        // The vendor string is placed in leaf 0's EBX, EDX and ECX, in that order; both AMD
        // strings map to the same vendor value.
        p.cpuid = [base, vendor](const platform::sim::SimMachine& m, int lp, uint32_t leaf, uint32_t sub) {
            auto r = base(m, lp, leaf, sub);
            if (leaf == 0) {
                std::memcpy(&r.ebx, vendor.data(), 4);
                std::memcpy(&r.edx, vendor.data() + 4, 4);
                std::memcpy(&r.ecx, vendor.data() + 8, 4);
            }
            return r;
        };
        platform::Install(platform::sim::MakePlatform(std::make_shared<platform::sim::SimMachine>(p)));
        EXPECT_EQ(GetCPUVendor(), expected) << vendor;
    }
}

}  // namespace
