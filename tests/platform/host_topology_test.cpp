/*
 * Checks that HostTopology, read from a fake sysfs tree, puts the two threads of each core next to
 * each other, keeps each socket's cores together and fills groups of 64. CpusInOrder turns a
 * topology into its Linux CPU order. Relations turns it into the processor relations that
 * HostProcessors reports for one relationship kind. Most tests then install the host platform and
 * check that BuildLogicalProcessorList gives index i group i / 64 and bit i % 64. A broken tree
 * must make Read return nothing and the list builder return 0xFFFFFFFF with an empty list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/WinErrors.h"
#include "platform/linux/HostProcessors.h"
#include "platform/linux/HostTopology.h"
#include "support/HostPlatformFixture.h"

namespace {

using platform::HostTopology;
using platform::ProcessorRelation;

// Maps each topology index 0..Count()-1 to its Linux CPU, so position i of the result is the CPU
// at index i.
std::vector<int> CpusInOrder(const HostTopology& topology)
{
    std::vector<int> cpus;
    for (size_t i = 0; i < topology.Count(); ++i)
        cpus.push_back(topology.LinuxCpu(i));
    return cpus;
}

// Wraps a copy of the topology in HostProcessors, queries every relation and keeps only those of
// the given kind, in the order they were reported.
std::vector<ProcessorRelation> Relations(const HostTopology& topology, uint32_t relationship)
{
    platform::HostProcessors processors(std::make_shared<const HostTopology>(topology));
    std::vector<ProcessorRelation> all, picked;
    // Starts at a non-success value, so the later check proves that the query wrote the error
    // code.
    uint32_t error = 1;
    EXPECT_TRUE(processors.QueryProcessorRelations(all, error));
    EXPECT_EQ(error, platform::kErrorSuccess);
    for (const auto& r : all)
        if (r.relationship == relationship)
            picked.push_back(r);
    return picked;
}

class HostTopologyTest : public HostPlatformFixture {
protected:
    // `sockets` x `cores` x 2 threads numbered as servers do: the first threads of every core of
    // every socket, then the second threads, so the two threads of a core lie far apart.
    void AddServerLayout(int sockets, int cores)
    {
        // The second thread of CPU cpu is cpu + firstThreads; with 2 sockets and 4 cores, core 0
        // of socket 0 holds CPUs 0 and 8.
        const int firstThreads = sockets * cores;
        for (int s = 0; s < sockets; ++s)
            for (int c = 0; c < cores; ++c) {
                const int cpu = s * cores + c;
                // With four cores the ids are 0, 1, 2 and 4.
                const long coreId = c < 3 ? c : c + 1;  // ids with a gap, as on real parts
                tree.AddCore(s, coreId, {cpu, cpu + firstThreads});
            }
        // Puts every CPU online, for example "0-15" for 2 x 4 cores.
        tree.SetOnline("0-" + std::to_string(2 * firstThreads - 1));
    }
};

TEST_F(HostTopologyTest, TwoSocketServerPutsTheThreadsOfACoreSideBySide)
{
    AddServerLayout(2, 4);
    const auto topology = HostTopology::Read(tree.Root());
    ASSERT_TRUE(topology);
    // Socket 0's cores come first, then socket 1's, and each core's pair is adjacent: core 0 gives
    // (0, 8), core 1 gives (1, 9), and so on.
    EXPECT_EQ(CpusInOrder(*topology), (std::vector<int>{0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15}));
    // (group, bit) addresses an index: bit 3 of group 0 is index 3, which holds CPU 9. Bit 16 is
    // beyond the 16 processors, and group 1 does not exist, so both give -1.
    EXPECT_EQ(topology->LinuxCpu(0, 3), 9);
    EXPECT_EQ(topology->LinuxCpu(0, 16), -1);
    EXPECT_EQ(topology->LinuxCpu(1, 0), -1);
    // CPU 12 is the second thread of core 4, which sits at indices 8 and 9. A CPU outside the
    // topology has no index.
    EXPECT_EQ(topology->IndexOf(12), 9u);
    EXPECT_FALSE(topology->IndexOf(16));

    const auto packages = Relations(*topology, ProcessorRelation::kProcessorPackage);
    ASSERT_EQ(packages.size(), 2u);
    // Socket 0 owns indices 0-7 and socket 1 owns indices 8-15.
    EXPECT_EQ(packages[0].mask, 0x00FFu);
    EXPECT_EQ(packages[1].mask, 0xFF00u);

    // The hardware layer's list follows the same numbering.
    InstallHost();
    // Returns the number of entries. The twinlane flag is set here, where cores have two threads,
    // and it stays clear in the one-thread test below.
    EXPECT_EQ(BuildLogicalProcessorList(), 16u);
    EXPECT_TRUE(theTwinlaneEnabled);
    ASSERT_EQ(theLogicalProcessorList.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(theLogicalProcessorList[i].group, 0);
        EXPECT_EQ(theLogicalProcessorList[i].bit, static_cast<int64_t>(i));
    }
}

TEST_F(HostTopologyTest, MoreThanSixtyFourProcessorsFillGroupsOfSixtyFour)
{
    // 2 x 36 cores x 2 threads gives 144 processors, and firstThreads is 72.
    AddServerLayout(2, 36);  // 144 logical processors
    const auto topology = HostTopology::Read(tree.Root());
    ASSERT_TRUE(topology);
    ASSERT_EQ(topology->Count(), 144u);
    // Index 2k is the first thread of core k, so index 64 is core 32 of socket 0 (CPU 32) and
    // index 65 is its partner, 32 + 72 = 104. Index 143 is group 2, bit 15, the second thread of
    // CPU 71.
    EXPECT_EQ(topology->LinuxCpu(1, 0), 32);  // index 64: core 32 of socket 0
    EXPECT_EQ(topology->LinuxCpu(1, 1), 104);
    EXPECT_EQ(topology->LinuxCpu(2, 15), 143);

    // Core k spans indices 2k and 2k + 1. Core 31 is at 62-63 (group 0), core 32 is at 64-65
    // (group 1, mask 3), and core 64 is at 128 (group 2). Because each core starts at an even
    // index, no core straddles a group.
    const auto cores = Relations(*topology, ProcessorRelation::kProcessorCore);
    ASSERT_EQ(cores.size(), 72u);
    EXPECT_EQ(cores[31].group, 0);
    EXPECT_EQ(cores[31].mask, 3ull << 62);
    EXPECT_EQ(cores[32].group, 1);
    EXPECT_EQ(cores[32].mask, 3ull);
    EXPECT_EQ(cores[64].group, 2);
    const auto packages = Relations(*topology, ProcessorRelation::kProcessorPackage);
    ASSERT_EQ(packages.size(), 2u);
    // Index 72 is bit 8 of group 1, so the mask covers bits 8-63.
    EXPECT_EQ(packages[1].group, 1);  // socket 1 starts at index 72
    EXPECT_EQ(packages[1].mask, ~0ull << 8);

    InstallHost();
    EXPECT_EQ(BuildLogicalProcessorList(), 144u);
    ASSERT_EQ(theLogicalProcessorList.size(), 144u);
    // 143 - 128 = 15 gives bit 15 in group 2.
    EXPECT_EQ(theLogicalProcessorList[64].group, 1);
    EXPECT_EQ(theLogicalProcessorList[64].bit, 0);
    EXPECT_EQ(theLogicalProcessorList[143].group, 2);
    EXPECT_EQ(theLogicalProcessorList[143].bit, 15);
}

TEST_F(HostTopologyTest, OneThreadPerCoreOrdersByPackageAndLeavesOfflineCpusOut)
{
    // Simultaneous threads switched off: CPUs 4-7 are offline and no longer siblings.
    tree.AddCore(1, 0, {0});
    tree.AddCore(1, 1, {1});
    tree.AddCore(0, 1, {2});
    tree.AddCore(0, 0, {3});
    for (int cpu = 4; cpu < 8; ++cpu)
        tree.AddCore(cpu % 2, cpu - 4, {cpu});
    tree.SetOnline("0-3");

    const auto topology = HostTopology::Read(tree.Root());
    ASSERT_TRUE(topology);
    // Package 0 comes first, its cores sorted by id (core 0 is CPU 3, core 1 is CPU 2), then
    // package 1 (CPUs 0 and 1). CPUs 4-7 are absent because only 0-3 are online.
    EXPECT_EQ(CpusInOrder(*topology), (std::vector<int>{3, 2, 0, 1}));
    const auto cores = Relations(*topology, ProcessorRelation::kProcessorCore);
    ASSERT_EQ(cores.size(), 4u);
    // Each core has one thread, so the core at index 3 has only bit 3 set.
    EXPECT_EQ(cores[3].mask, 1u << 3);

    InstallHost();
    EXPECT_EQ(BuildLogicalProcessorList(), 4u);
    EXPECT_FALSE(theTwinlaneEnabled);
    ASSERT_EQ(theLogicalProcessorList.size(), 4u);
    EXPECT_EQ(theLogicalProcessorList[3].bit, 3);
}

TEST_F(HostTopologyTest, UnreadableTopologyFailsTheLogicalProcessorList)
{
    struct Case {
        const char* name;
        const char* online;          // null: no online file
        const char* missingFile;     // a topology file of cpu1 taken away
    };
    // Each case breaks the tree in one way: no online file, a range without an upper bound, a
    // backwards range, an empty list, or a missing topology file for cpu1.
    const Case cases[] = {
        {"no online list", nullptr, nullptr},
        {"malformed online list", "0-", nullptr},
        {"range running backwards", "1-0", nullptr},
        {"no CPU online", "", nullptr},
        {"core id missing", "0-1", "core_id"},
        {"siblings missing", "0-1", "thread_siblings_list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree per case keeps one case's removed file from leaking into the next.
        HostFixtureTree host;
        host.AddCore(0, 0, {0});
        host.AddCore(0, 1, {1});
        if (c.online)
            host.SetOnline(c.online);
        if (c.missingFile)
            std::filesystem::remove(host.Root() / "sys/devices/system/cpu/cpu1/topology" / c.missingFile);
        EXPECT_FALSE(HostTopology::Read(host.Root()));

        platform::Install(platform::MakeHostPlatform(host.Root()));
        // The list is cleared first, so an empty list afterwards shows that the failed build added
        // nothing. 0xFFFFFFFF is the failure count.
        theLogicalProcessorList.clear();
        EXPECT_EQ(BuildLogicalProcessorList(), 0xFFFFFFFFu);
        EXPECT_TRUE(theLogicalProcessorList.empty());
    }
}

}  // namespace
