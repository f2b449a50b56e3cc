/*
 * Drives CTestRunner on a simulated machine and checks the voltage-offset raise and undo it sends
 * through the simulated overclocking mailbox. The fixture reads the mailbox's recorded commands
 * and per-socket voltage settings, along with the log's info and error lines. It also builds the
 * command list that a raise of a given size should produce, so whole sequences can be compared.
 * CoupleLoadToOffset turns the CLR offset into processor activity on every tick, so package power
 * rises with the offset and the raise has something to stop at. Each test starts a machine profile
 * first, and the raise-case loop restarts and tears down the machine for every case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/TestRunner.h"
#include "platform/sim/OCMailbox.h"
#include "platform/sim/ProcessorDynamics.h"
#include "support/LogCapture.h"
#include "support/RecordingLauncher.h"
#include "support/RunnerFixture.h"

namespace {

using platform::sim::OCMailbox;

// These are the command words the raise sends, in the order the expected sequences list them:
// kEnable first with data 8, then kCoreOffset once per core and kClrOffset once per step.
// kCoreDomain and kClrDomain are the matching domains read back through VoltageSetting.
constexpr uint32_t kEnable = 0x80000015;
constexpr uint32_t kCoreOffset = 0x80000011;
constexpr uint32_t kClrOffset = 0x80000211;
constexpr uint32_t kCoreDomain = 0;
constexpr uint32_t kClrDomain = 2;
// The undo writes this value to every domain; it equals Offset(1).
constexpr uint32_t kUndo = 1u << 21;

// Packs millivolts into the command data by shifting left 21 bits, e.g. Offset(4) is 4 << 21 =
// 0x800000; CoupleLoadToOffset reverses this with >> 21.
uint32_t Offset(int mv)
{
    return static_cast<uint32_t>(mv) << 21;
}

// Gives every logical processor of the machine the same activity, e.g. 1.0 keeps all of them busy
// all the time.
void SetLoad(platform::sim::SimMachine& machine, double busy)
{
    for (int lp = 0; lp < machine.ProcessorCount(); ++lp)
        platform::sim::SetActivity(machine, lp, busy);
}

class VoltageOffsetTest : public RunnerFixture {
protected:
    LogCapture log;

    // Looked up from the current machine on each call, so it follows whichever machine
    // StartMachine made last.
    std::shared_ptr<OCMailbox> Mailbox() const { return OCMailbox::Of(*machine); }
    // The package power follows the CLR offset: a socket's processors are busy offset / `fullLoadMv`
    // of the time.
    void CoupleLoadToOffset(double fullLoadMv)
    {
        // The ticker captures the mailbox and dynamics of the machine current at this call, so it
        // must be added after StartMachine. On each tick the CLR data >> 21 gives millivolts, e.g.
        // 20 mV with fullLoadMv 40 sets activity 0.5; a socket with no CLR setting gets 0.
        machine->AddTicker([mailbox = Mailbox(), dynamics = platform::sim::ProcessorDynamics::Of(*machine),
                            fullLoadMv](platform::sim::SimMachine& m, uint64_t) {
            for (int lp = 0; lp < m.ProcessorCount(); ++lp) {
                const auto clr = mailbox->VoltageSetting(m.Processor(lp).socket, kClrDomain);
                dynamics->SetActivity(lp, clr ? (*clr >> 21) / fullLoadMv : 0);
            }
        });
    }
    // Sets bit 27 of MSR 0xCE on every logical processor; without it the server profile gets no
    // mailbox commands, as ProductionPartsAreLeftAlone shows.
    void MakeNonProductionParts()
    {
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            machine->SetMsr(lp, 0xCE, machine->GetMsr(lp, 0xCE) | (1ull << 27));
    }
    // Keeps the mailbox's commands for one socket, in the order they were sent.
    std::vector<OCMailbox::Command> CommandsOf(int socket) const
    {
        std::vector<OCMailbox::Command> out;
        for (const auto& c : Mailbox()->Commands()) {
            if (c.socket == socket)
                out.push_back(c);
        }
        return out;
    }
    // The mV of the socket's "OC = %u mV" line; -1 when there is none.
    int ReportedOffset(int socket)
    {
        // Drains pending lines first so that lines the runner queued show up in log.Texts.
        log.DrainNow();
        const std::string prefix = "CPU_" + std::to_string(socket) + ": OC = ";
        for (const auto& text : log.Texts(kLogColourInfo)) {
            // rfind at position 0 is a prefix test, and atoi then reads the digits after the
            // prefix, e.g. "CPU_0: OC = 42 mV\n" gives 42. The first matching line wins.
            if (text.rfind(prefix, 0) == 0 && text.ends_with(" mV\n"))
                return std::atoi(text.c_str() + prefix.size());
        }
        return -1;
    }
    // Every core's IA offset and the CLR offset hold `data`.
    void ExpectSocketOffset(int socket, int cores, uint32_t data) const
    {
        for (int core = 0; core < cores; ++core)
            EXPECT_EQ(Mailbox()->VoltageSetting(socket, kCoreDomain, core), data) << socket << " core " << core;
        EXPECT_EQ(Mailbox()->VoltageSetting(socket, kClrDomain), data) << socket;
    }
    // Enable, then per step every core's IA offset and one CLR offset, from 2 mV up to `mv`.
    static std::vector<std::pair<uint32_t, uint32_t>> RaiseSequence(int cores, int mv)
    {
        // For 2 cores and mv 4 this gives {kEnable, 8}, two kCoreOffset of Offset(2), one
        // kClrOffset of Offset(2), then the same three for Offset(4): 1 + (cores + 1) * mv / 2
        // entries. An odd mv stops at the even value below it, and an mv below 2 leaves only the
        // enable.
        std::vector<std::pair<uint32_t, uint32_t>> out{{kEnable, 8}};
        for (int k = 2; k <= mv; k += 2) {
            for (int core = 0; core < cores; ++core)
                out.emplace_back(kCoreOffset, Offset(k));
            out.emplace_back(kClrOffset, Offset(k));
        }
        return out;
    }
    // Keeps only the command word and data of each command, so recorded commands compare directly
    // with RaiseSequence.
    static std::vector<std::pair<uint32_t, uint32_t>> Sequence(const std::vector<OCMailbox::Command>& commands)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& c : commands)
            out.emplace_back(c.command, c.data);
        return out;
    }
};

TEST_F(VoltageOffsetTest, NearTdpTestRaisesTheOffsetUntilThePowerNearsTdpAndTheStopUndoesIt)
{
    StartMachine("ws");  // one non-production socket of 18 cores
    CoupleLoadToOffset(40);
    auto launcher = std::make_shared<RecordingLauncher>();
    CTestRequest request;
    request.m_nCpuTest = 2;
    request.m_nCoreCount = 1;
    CTestRunner runner(&log.queue, false, launcher);
    ASSERT_EQ(runner.StartCpuTest(request), CTestRunner::kLaunched);
    // By the time StartCpuTest returns the raise is finished: the runner reports itself
    // overclocked and the mailbox holds the whole sequence.
    EXPECT_EQ(launcher->Launches().size(), 2u);
    EXPECT_TRUE(runner.IsOverclocked());

    const int mv = ReportedOffset(0);
    EXPECT_GT(mv, 2);
    EXPECT_LT(mv, 200);
    EXPECT_TRUE(Mailbox()->PerCoreOverride(0));
    ExpectSocketOffset(0, 18, Offset(mv));
    // The whole history must be exactly the enable plus the 2 mV steps up to the reported offset,
    // with no step beyond it and no dropped write.
    EXPECT_EQ(Sequence(Mailbox()->Commands()), RaiseSequence(18, mv));
    EXPECT_EQ(Mailbox()->DroppedWrites(), 0u);
    const auto info = log.Texts(kLogColourInfo);
    EXPECT_NE(std::find(info.begin(), info.end(), "Overclocking...\n"), info.end());
    const std::string after = "CPU_0: Power (after) = ";
    for (const auto& text : info) {
        if (text.rfind(after, 0) == 0) {
            // Every after-raise power line must read at least 98 % of 165 W, i.e. 161.7 W.
            EXPECT_GE(std::atof(text.c_str() + after.size()), 0.98 * 165) << text;
        }
    }

    // Counted before Underclock so that the undo's own commands can be told apart.
    const size_t raised = Mailbox()->Commands().size();
    runner.Underclock(request);
    EXPECT_FALSE(runner.IsOverclocked());
    ExpectSocketOffset(0, 18, kUndo);
    // The undo adds 19 commands: one for each of the 18 cores plus one CLR, each holding kUndo.
    EXPECT_EQ(Mailbox()->Commands().size(), raised + 19);
    EXPECT_EQ(Mailbox()->DroppedWrites(), 0u);
    log.DrainNow();
    // Underclocking... must be the last info line, after every line of the raise.
    EXPECT_EQ(log.Texts(kLogColourInfo).back(), "Underclocking...\n");
    EXPECT_TRUE(log.Texts(kLogColourError).empty());
}

// One raise scenario. setUp alters the fresh machine, and stopped requests a stop before
// Overclock. steps is the number of 2 mV steps expected, so steps * 2 is the final mV. error is
// the single error line expected, or nullptr for none.
struct RaiseCase {
    const char* name;
    std::function<void(platform::sim::SimMachine&)> setUp;
    bool stopped;
    int reportedMv;  // -1: no report line
    size_t steps;
    const char* error;
};

TEST_F(VoltageOffsetTest, RaiseEndsAtTheRightStep)
{
    // Already at TDP, the raise ends after the enable and reports 0 mV. With no load coupling the
    // power never rises, so it runs 100 steps to 200 mV. Unreadable power stops after the enable
    // with one error line. A stop requested up front sends nothing and logs no OC line.
    const RaiseCase cases[] = {
        {"already at TDP", [](platform::sim::SimMachine& m) { SetLoad(m, 1.0); }, false, 0, 0, nullptr},
        {"power never reaches TDP", [](platform::sim::SimMachine&) {}, false, 200, 100, nullptr},
        // Before, a power that could not be read stayed 0 W and drove the offset to 200 mV.
        {"package power unreadable",
         [](platform::sim::SimMachine& m) {
             // Every read of MSR 0x611 fails, so package power cannot be read.
             m.SetMsrHooks(0x611, [](platform::sim::SimMachine&, int, uint64_t&) { return false; });
         },
         false, 0, 0, "CPU_0: Package power cannot be read; the voltage offset is not raised further.\n"},
        {"stopped", [](platform::sim::SimMachine&) {}, true, -1, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty log and a fresh machine so that earlier cases' lines and
        // commands do not leak in; the TearDown at the end of the loop releases the machine before
        // the next StartMachine.
        log.lines.clear();
        StartMachine("ws");
        c.setUp(*machine);
        std::stop_source stop;
        if (c.stopped)
            stop.request_stop();
        CTestRunner runner(&log.queue, false);
        // Overclock checks the token; one stopped before the call leaves the mailbox untouched,
        // yet IsOverclocked still turns true.
        runner.Overclock(CTestRequest{}, stop.get_token());
        EXPECT_TRUE(runner.IsOverclocked());
        EXPECT_EQ(ReportedOffset(0), c.reportedMv);
        const auto commands = Mailbox()->Commands();
        if (c.stopped)
            EXPECT_TRUE(commands.empty());
        else
            EXPECT_EQ(Sequence(commands), RaiseSequence(18, static_cast<int>(c.steps) * 2));
        const auto errors = log.Texts(kLogColourError);
        if (c.error)
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
        else
            EXPECT_TRUE(errors.empty());
        TearDown();
    }
}

TEST_F(VoltageOffsetTest, ProductionPartsAreLeftAlone)
{
    // The plain server profile counts as production parts: Overclock and Underclock only log their
    // headings and send no mailbox command, while IsOverclocked still toggles.
    StartMachine("server");
    CTestRunner runner(&log.queue, false);
    runner.Overclock(CTestRequest{});
    EXPECT_TRUE(runner.IsOverclocked());
    runner.Underclock(CTestRequest{});
    EXPECT_FALSE(runner.IsOverclocked());
    EXPECT_TRUE(Mailbox()->Commands().empty());
    log.DrainNow();
    EXPECT_EQ(log.Texts(kLogColourInfo), (std::vector<std::string>{"Overclocking...\n", "Underclocking...\n"}));
}

TEST_F(VoltageOffsetTest, ActsOnTheChosenSocketsEachWithItsOwnErrorState)
{
    StartMachine("server");
    MakeNonProductionParts();
    // Full load is reached at 20 mV here; each socket of the server profile has 28 cores.
    CoupleLoadToOffset(20);
    CTestRequest socket1;
    socket1.m_socketMask = 0b10;  // -skt 2
    {
        // A console runner with no queue writes to stdout, which is captured here; its scope ends
        // before the dialog runner below is made.
        CTestRunner console(nullptr, true);
        ::testing::internal::CaptureStdout();
        console.Overclock(socket1);
        EXPECT_TRUE(CommandsOf(0).empty());
        ASSERT_FALSE(CommandsOf(1).empty());
        console.Underclock(socket1);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The output must start with the heading followed by socket 1's power, so socket 0 gets no
        // line before it.
        EXPECT_EQ(out.rfind("Overclocking...\nCPU_1: Power (before) = ", 0), 0u) << out;
        EXPECT_TRUE(out.ends_with("Underclocking...\n")) << out;
        EXPECT_TRUE(CommandsOf(0).empty());
        ExpectSocketOffset(1, 28, kUndo);
    }

    // The first socket's failure no longer cuts the second socket's raise short.
    Mailbox()->FailNextCommand(0, 0x5);
    CTestRunner dialog(&log.queue, false);
    dialog.Overclock(CTestRequest{});
    log.DrainNow();
    EXPECT_EQ(log.Texts(kLogColourError),
              (std::vector<std::string>{"CPU_0: Error enabling per-core voltage override (code: 0x5).\n"}));
    // Socket 0 keeps the enable and only the first 2 mV step and reports 0 mV, while socket 1
    // keeps raising past 2 mV.
    EXPECT_EQ(Sequence(CommandsOf(0)), RaiseSequence(28, 2));
    EXPECT_EQ(ReportedOffset(0), 0);
    const int mv = ReportedOffset(1);
    EXPECT_GT(mv, 2);
    ExpectSocketOffset(1, 28, Offset(mv));
}

}  // namespace
