/*
 * Checks HostCpuForLogicalProcessor, which maps a processor group and bit of a machine choice to a
 * host CPU index, or to -1 when the pair or the choice is invalid.
 */
#include <gtest/gtest.h>

#include "platform/MachineChoice.h"
#include "platform/WorkloadPlacement.h"
#include "platform/posix/HostAffinity.h"
#include "platform/linux/HostTopology.h"

namespace {

TEST(WorkloadPlacementTest, LogicalProcessorToHostCpu)
{
    struct Case {
        const char* machine;
        uint32_t group;
        uint32_t bit;
        int hostCpus;
        int expected;
    };
    // The server profile: 56 logical processors per socket, one group per socket.
    const Case cases[] = {
        {"sim", 0, 0, 8, 0},     {"sim", 0, 9, 8, 1},      {"sim", 1, 0, 8, 0},  // index 56
        {"sim", 1, 3, 2, 1},     {"sim", 1, 55, 200, 111}, {"sim", 2, 0, 8, -1},  // no group 2
        {"sim", 0, 56, 8, -1},   {"", 0, 64, 8, -1},       {"bogus", 0, 0, 8, -1},
        {"sim:nosuch", 0, 0, 8, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + std::to_string(c.group) + ":" + std::to_string(c.bit));
        EXPECT_EQ(platform::HostCpuForLogicalProcessor(platform::ParseMachineChoice(c.machine), c.group, c.bit,
                                                       c.hostCpus),
                  c.expected);
    }
}

TEST(WorkloadPlacementTest, HostLogicalProcessorsFollowTheHostRenumbering)
{
    const auto topology = platform::HostTopology::Read("/");
    ASSERT_TRUE(topology);
    // The empty choice is the host itself, whose groups are 64 wide, so index 70 is group 1, bit
    // 6; each index must land on the slot of the Linux CPU that the topology lists at that index.
    const platform::MachineChoice host = platform::ParseMachineChoice("");
    for (size_t i = 0; i < topology->Count(); ++i) {
        const auto group = static_cast<uint32_t>(i / 64);
        const auto bit = static_cast<uint32_t>(i % 64);
        EXPECT_EQ(platform::HostCpuForLogicalProcessor(host, group, bit, platform::HostCpuCount()),
                  platform::HostCpuSlotOf(topology->LinuxCpu(i)))
            << i;
    }
}

}  // namespace
