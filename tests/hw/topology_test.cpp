/*
 * Tests Topology as built from the simulated machine's cpuid answers and processor list. It checks
 * the APIC id masks, the package, core and thread counts, and the lookups from socket, core and
 * thread to logical processor. The fixture's Start opens a driver client and builds the topology,
 * and Stop ends one machine so a table of profiles can run in one test. Custom layouts replace the
 * processor list or wrap the cpuid function of a stock profile to reach the leaf 0xB, legacy and
 * unknown-vendor paths.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimCpuid.h"
#include "support/ModelFixture.h"

namespace {

using platform::sim::MachineProfile;
using platform::sim::SimLogicalProcessor;

struct TopologyCase {
    const char* profile;
    unsigned packages;
    unsigned coresPerPackage;
    unsigned threadsPerCore;
    // Field order in the brace lists below is leafB, smtMask, smtShift, packageMask, packageShift,
    // coreMask.
    Topology::Masks masks;
};

class TopologyTest : public ModelFixture {};

TEST_F(TopologyTest, EveryProfileNumbersSocketsCoresAndThreadsAndLooksThemUp)
{
    // The core mask is the bits between the thread shift and the package shift. For example,
    // server with shifts 1 and 7 has package mask ~0x7F = 0xFFFFFF80 and core mask bits 1 to 6 =
    // 0x7E. The legacy part's 64 logical processors give shift 6, hence 0xFFFFFFC0 and 0x3E.
    const std::vector<TopologyCase> cases = {
        // leaf 0xB: thread level shift 1, core level shift 7
        {"server", 2, 28, 2, {true, 0x1, 1, 0xFFFFFF80, 7, 0x7E}},
        {"ws", 1, 18, 2, {true, 0x1, 1, 0xFFFFFF80, 7, 0x7E}},
        {"desktop", 1, 6, 2, {true, 0x1, 1, 0xFFFFFFE0, 5, 0x1E}},
        {"desktop-gfx", 1, 4, 2, {true, 0x1, 1, 0xFFFFFFE0, 5, 0x1E}},
        // leaves 1 and 4: 64 logical and 32 cores per package
        {"legacy-ep", 2, 12, 2, {false, 0x1, 1, 0xFFFFFFC0, 6, 0x3E}},
        // leaf 0x80000008: 5 core-id bits
        {"other-vendor", 2, 8, 2, {false, 0x1, 1, 0xFFFFFFC0, 6, 0x3E}},
    };
    for (const TopologyCase& c : cases) {
        SCOPED_TRACE(c.profile);
        Start(c.profile);
        const Topology::Masks& m = topology->GetMasks();
        EXPECT_EQ(m.leafB, c.masks.leafB);
        EXPECT_EQ(m.smtMask, c.masks.smtMask);
        EXPECT_EQ(m.smtShift, c.masks.smtShift);
        EXPECT_EQ(m.packageMask, c.masks.packageMask);
        EXPECT_EQ(m.packageShift, c.masks.packageShift);
        EXPECT_EQ(m.coreMask, c.masks.coreMask);

        ASSERT_EQ(topology->GetPackageCount(), c.packages);
        EXPECT_EQ(topology->GetCoreCount(-1), c.packages * c.coresPerPackage);
        EXPECT_EQ(topology->GetThreadCount(-1, -1), static_cast<unsigned>(machine->ProcessorCount()));
        // -1 as package and 0 as core counts core 0 of each package, for example 2 packages times
        // 2 threads = 4 on the server.
        EXPECT_EQ(topology->GetThreadCount(-1, 0), c.packages * c.threadsPerCore) << "core 0 of every package";
        for (unsigned p = 0; p < c.packages; ++p) {
            EXPECT_EQ(topology->GetCoreCount(static_cast<int>(p)), c.coresPerPackage);
            EXPECT_EQ(topology->GetThreadCount(static_cast<int>(p), -1), c.coresPerPackage * c.threadsPerCore);
            EXPECT_EQ(topology->GetThreadCount(static_cast<int>(p), 1), c.threadsPerCore);
        }

        // Each lookup lands on the processor the machine placed there; the socket's n-th
        // thread is its n-th processor in index order.
        std::vector<unsigned> nth(c.packages, 0);
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp) {
            const SimLogicalProcessor& truth = machine->Processor(lp);
            const auto s = static_cast<uint32_t>(truth.socket);
            EXPECT_EQ(topology->GetLogicalProcessor(s, static_cast<uint32_t>(truth.core),
                                                    static_cast<uint32_t>(truth.thread)),
                      lp);
            EXPECT_EQ(topology->GetPackageLogicalProcessor(s, nth[s]++), lp);
        }

        // Each index one past its range returns -1 rather than a neighbouring processor.
        EXPECT_EQ(topology->GetLogicalProcessor(0, 0, c.threadsPerCore), -1);
        EXPECT_EQ(topology->GetLogicalProcessor(0, c.coresPerPackage, 0), -1);
        EXPECT_EQ(topology->GetLogicalProcessor(c.packages, 0, 0), -1);
        EXPECT_EQ(topology->GetPackageLogicalProcessor(0, c.coresPerPackage * c.threadsPerCore), -1);
        // Package 7 and core 99 are beyond every profile in the table, so the counts must be 0.
        EXPECT_EQ(topology->GetCoreCount(7), 0u);
        EXPECT_EQ(topology->GetThreadCount(7, -1), 0u);
        EXPECT_EQ(topology->GetThreadCount(0, 99), 0u);
        Stop();
    }
}

// Two threads per core on group 0, with the APIC ids given.
MachineProfile CustomLayout(int sockets, int cores, std::vector<SimLogicalProcessor> processors)
{
    // Starts from the desktop-gfx profile and replaces the socket, core and processor layout.
    MachineProfile p = *platform::sim::FindProfile("desktop-gfx");
    p.sockets = sockets;
    p.coresPerSocket = cores;
    p.processors = std::move(processors);
    for (size_t i = 0; i < p.processors.size(); ++i)
        p.processors[i].bit = static_cast<int>(i);
    return p;
}

SimLogicalProcessor At(int socket, int core, int thread, uint32_t apicId)
{
    SimLogicalProcessor lp;
    lp.socket = socket;
    lp.core = core;
    lp.thread = thread;
    lp.apicId = apicId;
    return lp;
}

TEST_F(TopologyTest, DenseIndexesFollowFirstAppearanceNotRawIds)
{
    // 4 cores per package: APIC id = package << 5 | core id << 1 | thread. Package raw id 2
    // comes first; core ids 0, 1, 2, 4 leave a gap.
    std::vector<SimLogicalProcessor> lps;
    // With this scheme, socket 0's core 3, thread 1 gets APIC id 2 << 5 | 4 << 1 | 1 = 73, and its
    // processor index is 0 * 8 + 3 * 2 + 1 = 7.
    for (int s = 0; s < 2; ++s) {
        const uint32_t rawPackage = s == 0 ? 2 : 0;
        const uint32_t coreIds[] = {0, 1, 2, 4};
        for (int c = 0; c < 4; ++c)
            for (int t = 0; t < 2; ++t)
                lps.push_back(At(s, c, t, (rawPackage << 5) | (coreIds[c] << 1) | static_cast<uint32_t>(t)));
    }
    Start(CustomLayout(2, 4, lps));
    ASSERT_EQ(topology->GetPackageCount(), 2u);
    EXPECT_EQ(topology->GetCoreCount(-1), 8u);
    // Dense package numbers follow the order processors appear, so raw package 2 is met first and
    // becomes package 0.
    EXPECT_EQ(topology->GetLogicalProcessor(0, 0, 0), 0) << "raw package 2 is package 0";
    EXPECT_EQ(topology->GetLogicalProcessor(1, 0, 0), 8);
    EXPECT_EQ(topology->GetLogicalProcessor(0, 3, 1), 7) << "raw core 4 is core 3";
    const auto& records = topology->GetRecords();
    ASSERT_EQ(records.size(), 16u);
    // Record 6 is socket 0, core index 3, thread 0: raw core id 4, dense core 3.
    EXPECT_EQ(records[6].coreId, 4u);
    EXPECT_EQ(records[6].core, 3);
    // Record 9 is socket 1, core 0, thread 1: raw package 0, dense package 1, and the second
    // thread of that package.
    EXPECT_EQ(records[9].packageId, 0u);
    EXPECT_EQ(records[9].package, 1);
    EXPECT_EQ(records[9].threadInPackage, 1);
}

TEST_F(TopologyTest, LegacyMasksComeFromLogicalAndCoreCounts)
{
    // 16 logical processors per package and 8 cores per package.
    MachineProfile p = Profile("legacy-ep");
    auto base = p.cpuid;
    p.cpuid = [base](const platform::sim::SimMachine& m, int lp, uint32_t leaf, uint32_t subleaf) {
        auto r = base(m, lp, leaf, subleaf);
        if (leaf == 1)
            r.ebx = (r.ebx & ~0x00FF0000u) | (16u << 16);
        if (leaf == 4)
            r.eax = (r.eax & 0x03FFFFFFu) | (7u << 26);
        return r;
    };
    Start(std::move(p));
    // 16 logical over 8 cores is 2 threads, which gives shift 1 and mask 0x1. Eight cores take 3
    // bits, giving core mask 0xE. 16 logical gives package shift 4 and mask 0xFFFFFFF0.
    const Topology::Masks& m = topology->GetMasks();
    EXPECT_FALSE(m.leafB);
    EXPECT_EQ(m.smtShift, 1u);
    EXPECT_EQ(m.smtMask, 0x1u);
    EXPECT_EQ(m.coreMask, 0xEu);
    EXPECT_EQ(m.packageShift, 4u);
    EXPECT_EQ(m.packageMask, 0xFFFFFFF0u);
}

TEST_F(TopologyTest, ThreadLevelAloneMakesTheRestThePackage)
{
    MachineProfile p = Profile("desktop-gfx");
    auto base = p.cpuid;
    p.cpuid = [base](const platform::sim::SimMachine& m, int lp, uint32_t leaf, uint32_t subleaf) {
        auto r = base(m, lp, leaf, subleaf);
        if (leaf == 0xB && subleaf == 1)
            r.ebx = 0;  // no core level
        return r;
    };
    Start(std::move(p));
    const Topology::Masks& m = topology->GetMasks();
    EXPECT_TRUE(m.leafB);
    // With no core level, everything above the thread bit is package, so the core mask is empty.
    EXPECT_EQ(m.coreMask, 0u);
    EXPECT_EQ(m.packageMask, ~0x1u);
    EXPECT_EQ(m.packageShift, 1u);
}

TEST_F(TopologyTest, UnknownVendorMakesEveryProcessorItsOwnPackage)
{
    MachineProfile p = Profile("desktop-gfx");
    platform::sim::ProcessorIdentity identity;
    identity.vendor = "SimVendorXYZ";
    p.cpuid = platform::sim::MakeCpuid(identity);
    Start(std::move(p));
    // desktop-gfx has 4 cores of 2 threads, so with the vendor unrecognised its 8 processors
    // become 8 single-core packages.
    EXPECT_EQ(topology->GetPackageCount(), 8u);
    EXPECT_EQ(topology->GetCoreCount(5), 1u);
    EXPECT_EQ(topology->GetLogicalProcessor(5, 0, 0), 5);
}

TEST_F(TopologyTest, FailedProcessorListAddsNoProcessor)
{
    InstallProfile("server");
    // With the processor information call unavailable, Build must still finish and leave an empty
    // topology.
    machine->SetHasProcessorInformationEx(false);
    Topology t;
    t.Build();
    EXPECT_EQ(t.GetPackageCount(), 0u);
    EXPECT_EQ(t.GetThreadCount(-1, -1), 0u);
    EXPECT_EQ(t.GetLogicalProcessor(0, 0, 0), -1);
}

TEST_F(TopologyTest, BuildRestoresTheProcessAffinity)
{
    InstallProfile("server");
    const uint64_t before = machine->ProcessAffinityMask();
    Topology t;
    t.Build();
    // Build moves the calling thread across processors, so both the process mask and the thread's
    // placement must be back where they started.
    EXPECT_EQ(machine->ProcessAffinityMask(), before);
    EXPECT_EQ(machine->CurrentProcessor(), 0) << "the thread is no longer pinned to the last processor";
}

}  // namespace
