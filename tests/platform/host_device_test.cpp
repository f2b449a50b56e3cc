#include <gtest/gtest.h>

#include "hw/WindowsMSR.h"
#include "support/HostPlatformFixture.h"

namespace {

constexpr uint32_t kHighMsr = 0xC0010015;  // an offset beyond 2^31 in the MSR file

// The driver client over the host device on two CPUs numbered the other way round.
class HostDeviceTest : public HostPlatformFixture {
protected:
    int low = -1, high = -1;
    std::unique_ptr<IMSR> msr;

    void SetUp() override
    {
        HostPlatformFixture::SetUp();
        if (!AddTwoCpusReversed(low, high))
            GTEST_SKIP() << "needs two CPUs";
        tree.AddMsrFile(low);
        tree.AddMsrFile(high);
    }
    void OpenDriver()
    {
        InstallHost();
        ASSERT_EQ(BuildLogicalProcessorList(), 2u);
        msr = CreateWindowsMSR();
        ASSERT_TRUE(msr->Open()) << msr->GetErrorText();
    }
};

TEST_F(HostDeviceTest, MsrRequestsRunOnTheNamedLogicalProcessorAtTheMsrNumber)
{
    for (uint32_t number : {0x10u, 0x1A0u, kHighMsr}) {
        tree.WriteAt(tree.MsrFile(high), number, 0x1000000000000000ull + number);
        tree.WriteAt(tree.MsrFile(low), number, 0x2000000000000000ull + number);
    }
    OpenDriver();

    for (uint32_t number : {0x10u, 0x1A0u, kHighMsr}) {
        SCOPED_TRACE(number);
        uint64_t value = 0;
        EXPECT_TRUE(msr->ReadMSR(0, number, value));
        EXPECT_EQ(value, 0x1000000000000000ull + number);
        EXPECT_TRUE(msr->ReadMSR(1, number, value));
        EXPECT_EQ(value, 0x2000000000000000ull + number);
    }
    EXPECT_TRUE(msr->WriteMSR(1, 0x150, {0x11223344, 0x55667788}));
    EXPECT_EQ(tree.ReadAt(tree.MsrFile(low), 0x150), 0x5566778811223344ull);
    EXPECT_EQ(tree.ReadAt(tree.MsrFile(high), 0x150), 0u);

    // A register the device cannot read fails and leaves the value alone.
    uint64_t value = 7;
    EXPECT_FALSE(msr->ReadMSR(0, kHighMsr + 8, value));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(msr->ReadMSR(2, 0x10, value));
    // Every access gave the thread its affinity back.
    EXPECT_EQ(platform::ThreadCpus(), threadCpus);
    // Without physical memory only the physical requests fail.
    EXPECT_FALSE(msr->ReadPhysical(LowHigh::Of(0x1000), 4, value));
}

TEST_F(HostDeviceTest, PciConfigurationReadsAndWritesTheFunctionsConfigFile)
{
    const auto config = tree.AddPciFunction(0x1, 0x1e, 0x3);
    const auto extended = tree.AddPciFunction(0xff, 0x1f, 0x7, 4096);
    tree.WriteAt(config, 0x84, 0xCAFEF00D, 4);
    tree.WriteAt(extended, 0xFFC, 0x12345678, 4);
    OpenDriver();

    struct Read {
        PciAddress address;
        uint32_t expected;
    };
    const Read reads[] = {
        {{1, 30, 3, 0x84}, 0xCAFEF00D},
        {{1, 30, 3, 0x86}, 0xCAFEF00D},   // the low offset bits do not select within the register
        {{255, 31, 7, 0xFFC}, 0x12345678},
        {{1, 30, 3, 0x100}, 0xFFFFFFFF},  // beyond the function's configuration space
        {{1, 30, 2, 0x0}, 0xFFFFFFFF},    // absent function
        {{256, 0, 0, 0x0}, 0xFFFFFFFF},   // no such bus
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(testing::Message() << r.address.bus << ":" << r.address.device << "." << r.address.function
                                        << " @" << r.address.offset);
        uint32_t value = 0;
        EXPECT_TRUE(msr->ReadPCIConfig(0, r.address, value));
        EXPECT_EQ(value, r.expected);
    }

    EXPECT_TRUE(msr->WritePCIConfig(0, {1, 30, 3, 0x48}, 0xA5A5A5A5));
    EXPECT_EQ(tree.ReadAt(config, 0x48, 4), 0xA5A5A5A5u);
    EXPECT_EQ(tree.ReadAt(config, 0x44, 4), 0u);
    EXPECT_EQ(tree.ReadAt(config, 0x4C, 4), 0u);
    // Nothing is there to take a write.
    EXPECT_FALSE(msr->WritePCIConfig(0, {1, 30, 2, 0x48}, 1));
}

TEST_F(HostDeviceTest, PhysicalAccessesTouchExactlyTheirWidthAtTheAddress)
{
    constexpr uint64_t kSize = 0x100002000ull;  // reaches above 4 GiB
    tree.AddPhysicalMemory(kSize);
    OpenDriver();

    struct Access {
        uint64_t address;
        int width;
    };
    const Access accesses[] = {
        {0x2000, 1}, {0x2010, 2}, {0x2020, 4}, {0x2030, 8}, {0x100001008, 8}, {0x2043, 4},  // unaligned
        {0x2FFE, 4},                                                                            // across a page
    };
    for (const auto& a : accesses) {
        SCOPED_TRACE(testing::Message() << std::hex << a.address << " width " << a.width);
        tree.WriteAt("dev/mem", a.address - 8, 0xEEEEEEEEEEEEEEEEull);
        tree.WriteAt("dev/mem", a.address, 0x8877665544332211ull);
        tree.WriteAt("dev/mem", a.address + 8, 0xEEEEEEEEEEEEEEEEull);
        const uint64_t mask = a.width == 8 ? ~0ull : (1ull << (8 * a.width)) - 1;

        uint64_t buffer = 0;
        EXPECT_TRUE(msr->ReadPhysical(LowHigh::Of(a.address), a.width, buffer));
        EXPECT_EQ(buffer & mask, 0x8877665544332211ull & mask);

        EXPECT_TRUE(msr->WritePhysical(LowHigh::Of(a.address), a.width, LowHigh::Of(0xA1A2A3A4A5A6A7A8ull)));
        EXPECT_EQ(tree.ReadAt("dev/mem", a.address), (0x8877665544332211ull & ~mask) | (0xA1A2A3A4A5A6A7A8ull & mask));
        EXPECT_EQ(tree.ReadAt("dev/mem", a.address - 8), 0xEEEEEEEEEEEEEEEEull);
        EXPECT_EQ(tree.ReadAt("dev/mem", a.address + 8), 0xEEEEEEEEEEEEEEEEull);
    }

    // A configuration-window read lands on the address built from bus, device, function and offset.
    tree.WriteAt("dev/mem", 0x80000000 | (1 << 20) | (30 << 15) | (3 << 12) | 0x84, 0xFEEDBEEF, 4);
    uint64_t buffer = 0;
    EXPECT_TRUE(msr->ReadMMCFG({0x80000000, 0}, 1, 30, 3, 0x84, 4, buffer));
    EXPECT_EQ(static_cast<uint32_t>(buffer), 0xFEEDBEEFu);

    // Beyond the end of the memory file: a failure, not a crash.
    EXPECT_FALSE(msr->ReadPhysical(LowHigh::Of(kSize - 2), 4, buffer));
    EXPECT_FALSE(msr->WritePhysical(LowHigh::Of(kSize), 1, {1, 0}));
}

}  // namespace
