/*
 * Checks the test configuration on its own: the values a fresh CTestConfig starts with, which
 * fields SetDefaults resets and which it keeps, the process-wide instance and its reset, and the
 * per-socket defaults built from a started simulated machine. The last test first writes power
 * limits into the machine's package power-limit register, so the limits the configuration reads
 * back can be checked as whole watts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/TestConfig.h"
#include "support/StartedSystemFixture.h"

namespace {

// Register numbers passed to the simulated machine's GetMsr and SetMsr; the power-limit test reads
// the unit exponent from the first and rewrites the two limit fields of the second.
constexpr uint32_t kMsrRaplUnits = 0x606;
constexpr uint32_t kMsrPackagePowerLimit = 0x610;

TEST(TestConfig, StartsWithItsDefaults)
{
    CTestConfig config;
    EXPECT_TRUE(config.m_sockets.empty());
    EXPECT_EQ(config.m_bLoopForever, 1);
    EXPECT_EQ(config.m_nMemWorkloadParam, 64);
    EXPECT_EQ(config.m_nMemBlockSizeMB, 64);
    EXPECT_EQ(config.m_nUserBlockSizeMB, 100);
    EXPECT_EQ(config.m_nPmemFileSizeMB, 2000);
    EXPECT_EQ(config.m_nCpuTestType, 1);
    EXPECT_EQ(config.m_nPmaxPreSyncMs, 5000);
    EXPECT_EQ(config.m_nPmaxPostRunMs, 3000);
    EXPECT_EQ(config.m_bPmaxSyncAfterRun, 1);
    EXPECT_EQ(config.m_nCoreWorkloadFlag, 1);
    EXPECT_EQ(config.m_nCpuOptionsBase, 3);
    ASSERT_NE(config.m_pCmdLine, nullptr);
    EXPECT_FALSE(config.m_bCmdLineRun);

    // Three rows of six combo core fractions; the row and column streamed into each check name the
    // entry that differs.
    const double expected[3][6] = {{0.6, 0.45, 0, 0, 0, 0},
                                   {0.43, 0.3, 0.43, 0.43, 0.43, 0.43},
                                   {0, 0.3, 0.43, 0.43, 0.43, 0.43}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 6; ++column)
            EXPECT_DOUBLE_EQ(config.m_comboCoreFraction[row][column], expected[row][column]) << row << "," << column;
}

TEST(TestConfig, SetDefaultsLeavesTheSocketsAndPowerLimits)
{
    CTestConfig config;
    config.m_sockets.resize(2);
    config.m_nPowerLimit1 = 120;
    config.m_nPmaxIdleSec = 9;
    config.m_nRunHours = 4;
    config.m_bUncoreInTdpTest = 1;
    // SetDefaults is expected to zero run settings such as idle seconds, run hours and the uncore
    // flag while leaving the socket list and power limit 1 as they were, so a caller that filled
    // those in keeps them.
    config.SetDefaults();
    EXPECT_EQ(config.m_nPmaxIdleSec, 0);
    EXPECT_EQ(config.m_nRunHours, 0);
    EXPECT_EQ(config.m_bUncoreInTdpTest, 0);
    EXPECT_EQ(config.m_sockets.size(), 2u);
    EXPECT_EQ(config.m_nPowerLimit1, 120);
}

TEST(TestConfig, OneInstanceUntilReset)
{
    // Reset first so an instance left by an earlier test cannot carry its run minutes into this
    // one, and again at the end so none leaks into later tests.
    CTestConfig::ResetInstanceForTests();
    CTestConfig* first = CTestConfig::GetInstance();
    first->m_nRunMinutes = 7;
    EXPECT_EQ(CTestConfig::GetInstance(), first);
    CTestConfig::ResetInstanceForTests();
    EXPECT_EQ(CTestConfig::GetInstance()->m_nRunMinutes, 0);
    CTestConfig::ResetInstanceForTests();
}

class SocketDefaultsTest : public StartedSystemFixture {};

TEST_F(SocketDefaultsTest, EverySocketAndCoreSelectedAtFullPowerWithPowerLimitsOfSocketZero)
{
    StartSystem("server");
    // PL1 165.875 W and PL2 200.5 W in the machine's power units.
    const uint64_t units = machine->GetMsr(0, kMsrRaplUnits) & 0xF;
    // Converts watts to the register's fixed-point form by multiplying by 2 to the power of the
    // unit exponent; with an exponent of 3, 165.875 W becomes 1327 and 200.5 W becomes 1604, both
    // exact since the fractions are multiples of 1/8.
    const auto raw = [units](double watts) { return static_cast<uint64_t>(std::ldexp(watts, static_cast<int>(units))); };
    // Clears the two 15-bit limit fields, bits 0 to 14 for PL1 and 32 to 46 for PL2, and keeps
    // every other bit of the current value.
    const uint64_t limit = machine->GetMsr(0, kMsrPackagePowerLimit) & ~((0x7FFFull << 32) | 0x7FFFull);
    machine->SetMsr(0, kMsrPackagePowerLimit, limit | (raw(200.5) << 32) | raw(165.875));

    CTestConfig config;
    config.m_sockets.resize(5);  // anything from before is replaced
    // Expected to replace the five placeholder entries with one per socket of the two-socket
    // server, each listing 28 cores, and to take the limits from socket 0.
    config.BuildSocketDefaults();
    ASSERT_EQ(config.m_sockets.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        const CSocketTestConfig& socket = config.m_sockets[static_cast<size_t>(s)];
        EXPECT_EQ(socket.m_nSocket, s);
        EXPECT_EQ(socket.m_bCpuSelected, 1);
        EXPECT_EQ(socket.m_bMemSelected, 1);
        EXPECT_EQ(socket.m_strPmemPath, "/mnt/pmem");
        EXPECT_EQ(socket.m_nCpuPowerLevel, 100);
        EXPECT_EQ(socket.m_nMemPowerLevel, 100);
        ASSERT_EQ(socket.m_cores.size(), 28u);
        for (int k = 0; k < 28; ++k) {
            const CCoreTestConfig& core = socket.m_cores[static_cast<size_t>(k)];
            EXPECT_EQ(core.m_nCore, k);
            EXPECT_EQ(core.m_bCpuSelected + core.m_bMemSelected + core.m_bPmemSelected, 3);
        }
    }
    // The fractions are dropped: 165.875 W reads back as 165 and 200.5 W as 200.
    EXPECT_EQ(config.m_nPowerLimit1, 165);
    EXPECT_EQ(config.m_nPowerLimit2, 200);
}

}  // namespace
