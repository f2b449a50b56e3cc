#include <gtest/gtest.h>

#include "platform/linux/HostProcessors.h"
#include "platform/linux/HostTopology.h"
#include "support/HostPlatformFixture.h"

namespace {

uint32_t InitialApicId(platform::Processors& processors)
{
    return processors.Cpuid(1, 0).ebx >> 24;
}

class HostAffinityTest : public HostPlatformFixture {
protected:
    int low = -1, high = -1;

    void SetUp() override
    {
        HostPlatformFixture::SetUp();
        if (!AddTwoCpusReversed(low, high))
            GTEST_SKIP() << "needs two CPUs";
        InstallHost();
        ASSERT_EQ(BuildLogicalProcessorList(), 2u);
    }
    platform::Processors& Processors() { return *platform::Current().processors; }
};

TEST_F(HostAffinityTest, PinningFollowsTheRenumbering)
{
    auto& processors = Processors();
    ASSERT_TRUE(processors.SetThreadGroupAffinity(0, 0b01));
    EXPECT_EQ(platform::ThreadCpus(), std::vector<int>{high});
    EXPECT_EQ(processors.ProcessAffinityMask(), 0b01u);
    const uint32_t apicOfHigh = InitialApicId(processors);

    ASSERT_TRUE(processors.SetThreadAffinityMask(0b10));
    EXPECT_EQ(platform::ThreadCpus(), std::vector<int>{low});
    EXPECT_NE(InitialApicId(processors), apicOfHigh) << "CPUID must run where the thread is pinned";

    // Bits of no logical processor, or of another group, are refused and change nothing.
    EXPECT_FALSE(processors.SetThreadGroupAffinity(0, 0b100));
    EXPECT_FALSE(processors.SetThreadGroupAffinity(1, 0b1));
    EXPECT_FALSE(processors.SetThreadAffinityMask(0));
    EXPECT_EQ(platform::ThreadCpus(), std::vector<int>{low});
    EXPECT_EQ(processors.SystemAffinityMask(), 0b11u);
}

TEST_F(HostAffinityTest, RestoringTheSavedMaskBringsBackTheWholeAffinity)
{
    // Saved before any pin, the mask covers both logical processors; restoring it gives the thread
    // back every CPU it had, also those outside the fixture's topology.
    const uint64_t saved = Processors().ProcessAffinityMask();
    EXPECT_EQ(saved, 0b11u);
    {
        ScopedPin pin(1);
        ASSERT_TRUE(pin.Pinned());
        EXPECT_EQ(platform::ThreadCpus(), std::vector<int>{low});
        {
            ScopedPin inner(0);
            EXPECT_EQ(platform::ThreadCpus(), std::vector<int>{high});
        }
        // The inner section puts back the mask it saved: the outer pin's.
        EXPECT_EQ(platform::ThreadCpus(), std::vector<int>{low});
    }
    EXPECT_EQ(platform::ThreadCpus(), threadCpus);

    ASSERT_TRUE(Processors().SetThreadAffinityMask(0b01));
    ASSERT_TRUE(Processors().SetProcessAffinityMask(0b10));
    EXPECT_EQ(platform::ThreadCpus(), std::vector<int>{low});
    ASSERT_TRUE(Processors().SetProcessAffinityMask(saved));
    EXPECT_EQ(platform::ThreadCpus(), threadCpus);
}

}  // namespace
