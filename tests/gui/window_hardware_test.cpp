/*
 * Checks the hardware steps the main window takes around runs, on a simulated machine whose
 * registers the tests set and read directly. PrepareWindowHardware reads each socket's turbo and
 * uncore ratio state into a WindowTurboState and writes the thermal status registers. ApplyTurbo
 * and ApplyUncoreTurbo switch every socket, and RestoreWindowHardware puts each socket back from
 * the saved state. Register writes are observed by turning on request recording in the simulated
 * machine and decoding its write requests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "gui/model/WindowHardware.h"
#include "platform/DriverRequests.h"
#include "support/StartedSystemFixture.h"

namespace {

constexpr uint32_t kMiscEnable = 0x1A0;
constexpr uint32_t kUncoreRatioLimit = 0x620;
constexpr uint32_t kThermStatus = 0x19C;
constexpr uint32_t kPackageThermStatus = 0x1B1;
constexpr uint64_t kTurboDisable = 1ull << 38;

class WindowHardwareTest : public StartedSystemFixture {
protected:
    CPU& Cpu(unsigned socket) { return *TheSystem().GetCPUSampler(socket)->GetCPU(); }
    int FirstProcessor(unsigned socket) { return Cpu(socket).GetLogicalProcessor(0); }
    // (register, logical processor) of every register write requested since recording started.
    std::vector<std::pair<uint32_t, int>> Writes() const
    {
        std::vector<std::pair<uint32_t, int>> writes;
        for (const auto& r : machine->RecordedRequests()) {
            // Skips requests that are not register writes or whose input is too short for the
            // 4-byte register number at its start; memcpy reads that number whatever the buffer's
            // alignment.
            if (r.code != platform::driver::kWriteMsr || r.input.size() < 4)
                continue;
            uint32_t msr = 0;
            std::memcpy(&msr, r.input.data(), 4);
            writes.emplace_back(msr, r.processor);
        }
        return writes;
    }
};

TEST_F(WindowHardwareTest, InitialTurboAndUncoreFlags)
{
    // Uncore turbo counts as on when the uncore maximum is above the non-turbo ratio, or when the
    // CPU has no uncore ratio control at all.
    struct Case {
        const char* profile;
        bool turboOff;
        int uncoreMaxAboveNonTurbo;  // uncore maximum ratio minus the maximum non-turbo ratio
        bool turbo, uncoreTurbo;
    };
    const Case cases[] = {
        {"server", false, 5, true, true},
        {"server", true, 5, false, true},
        {"server", false, 0, true, false},
        {"server", false, -3, true, false},
        {"desktop", false, 0, true, true},  // no uncore ratio control
        {"desktop", true, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile << " turbo off " << c.turboOff << " uncore "
                                        << c.uncoreMaxAboveNonTurbo);
        StartSystem(c.profile);
        const int lp = FirstProcessor(0);
        if (c.turboOff)
            machine->SetMsr(lp, kMiscEnable, machine->GetMsr(lp, kMiscEnable) | kTurboDisable);
        const int uncoreMax = static_cast<int>(Cpu(0).m_maxNonTurboRatio) + c.uncoreMaxAboveNonTurbo;
        if (Cpu(0).HasUncoreRatioControl())
            machine->SetMsr(lp, kUncoreRatioLimit, (machine->GetMsr(lp, kUncoreRatioLimit) & ~0x7Full) | uncoreMax);

        const WindowTurboState state = PrepareWindowHardware(TheSystem());
        EXPECT_EQ(state.socketCount, TheSystem().GetSocketCount());
        EXPECT_EQ(state.savedTurbo, !c.turboOff);
        EXPECT_EQ(state.turboEnabled, c.turbo);
        EXPECT_EQ(state.uncoreTurboEnabled, c.uncoreTurbo);
        // Without uncore ratio control, the saved maximum is 0.
        EXPECT_EQ(state.savedUncoreMaxRatio, Cpu(0).HasUncoreRatioControl() ? uncoreMax : 0);
        EXPECT_EQ(TurboPaneText(state.turboEnabled), c.turbo ? "Turbo: Enabled" : "Turbo: Disabled");
        // Torn down inside the loop, so each case starts from a fresh system with its own profile.
        StartedSystemFixture::TearDown();
    }
}

TEST_F(WindowHardwareTest, ClearsEveryThermalLogSocketBySocketPackageFirst)
{
    StartSystem("server");
    ASSERT_EQ(TheSystem().GetSocketCount(), 2u);
    // Recording starts just before the preparation, so only its writes are compared.
    machine->SetRecordRequests(true);
    PrepareWindowHardware(TheSystem());

    std::vector<std::pair<uint32_t, int>> expected;
    for (unsigned s = 0; s < 2; ++s) {
        expected.emplace_back(kPackageThermStatus, FirstProcessor(s));
        // Each core's first thread: threads of a core are adjacent.
        for (unsigned core = 0; core < Cpu(s).GetCoreCount(); ++core)
            expected.emplace_back(kThermStatus, Cpu(s).GetLogicalProcessor(core * 2));
    }
    EXPECT_EQ(Writes(), expected);
    // Core count of one socket of the simulated server.
    EXPECT_EQ(MaxCoreCount(TheSystem()), 28u);
}

TEST_F(WindowHardwareTest, TogglesAndRestoreActPerSocketAndSkipSocketsWithoutUncoreControl)
{
    // Socket 1 starts with turbo off and its own uncore maximum: each socket gets its own back.
    StartSystem("server");
    ASSERT_EQ(TheSystem().GetSocketCount(), 2u);
    const int lp1 = FirstProcessor(1);
    machine->SetMsr(lp1, kMiscEnable, machine->GetMsr(lp1, kMiscEnable) | kTurboDisable);
    const int uncore0 = Cpu(0).ReadUncoreMaxRatio();
    const int uncore1 = static_cast<int>(Cpu(1).m_maxNonTurboRatio) + 2;
    // Socket 1 gets turbo off and an uncore maximum different from socket 0, so a restore that
    // copied one socket's state to both would fail.
    machine->SetMsr(lp1, kUncoreRatioLimit, (machine->GetMsr(lp1, kUncoreRatioLimit) & ~0x7Full) | uncore1);
    const WindowTurboState state = PrepareWindowHardware(TheSystem());
    EXPECT_TRUE(state.anyUncoreRatioControl);

    ApplyTurbo(TheSystem(), true);
    ApplyUncoreTurbo(TheSystem(), true);
    EXPECT_TRUE(Cpu(0).IsCoreTurboEnabled(0) && Cpu(1).IsCoreTurboEnabled(0));
    // Switching uncore turbo on brings both sockets to the same maximum, whatever each held
    // before.
    EXPECT_EQ(Cpu(0).ReadUncoreMaxRatio(), 30);
    EXPECT_EQ(Cpu(1).ReadUncoreMaxRatio(), 30);
    ApplyUncoreTurbo(TheSystem(), false);
    // Switching it off sets the maximum down to the socket's own non-turbo ratio.
    EXPECT_EQ(Cpu(1).ReadUncoreMaxRatio(), static_cast<int>(Cpu(1).m_maxNonTurboRatio));

    RestoreWindowHardware(TheSystem(), state);
    EXPECT_TRUE(Cpu(0).IsCoreTurboEnabled(0));
    EXPECT_FALSE(Cpu(1).IsCoreTurboEnabled(0));
    EXPECT_EQ(Cpu(0).ReadUncoreMaxRatio(), uncore0);
    EXPECT_EQ(Cpu(1).ReadUncoreMaxRatio(), uncore1);
    StartedSystemFixture::TearDown();

    StartSystem("desktop");  // no uncore ratio control: the toggle and the restore write nothing there
    const WindowTurboState desktop = PrepareWindowHardware(TheSystem());
    EXPECT_FALSE(desktop.anyUncoreRatioControl);
    // Recording starts after preparation, so only the toggle's and the restore's writes are
    // checked.
    machine->SetRecordRequests(true);
    ApplyUncoreTurbo(TheSystem(), true);
    RestoreWindowHardware(TheSystem(), desktop);
    for (const auto& [msr, processor] : Writes())
        EXPECT_NE(msr, kUncoreRatioLimit);
}

}  // namespace
