/*
 * Tests System through the process-wide SystemHolder on a simulated machine. Tests cover its
 * per-socket models, argument-driven counter programming, choice of graphics socket, failed starts
 * and counter restoration at teardown. The fixture starts the holder after installing a profile,
 * and its Stop resets the holder before tearing the machine down. The holder's reset still talks
 * to the machine: the teardown test records MSR writes during ResetForTests. TearDown calls Stop,
 * so every test ends with no System, and tests that try several profiles call Stop between them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hw/System.h"
#include "hw/WindowsMSR.h"
#include "platform/WinErrors.h"
#include "platform/sim/ProcessorDynamics.h"
#include "support/SimMachineFixture.h"

namespace {

using platform::sim::MachineProfile;

// A recorded request whose code equals this value is counted as one MSR write by MsrWrites.
constexpr uint32_t kWriteMsrCode = 0x222418;
constexpr uint32_t kGlobalCtrl = 0x38F;
constexpr uint32_t kFixedCtrl = 0x38D;

class SystemTest : public SimMachineFixture {
protected:
    // Collects the text StartSystem writes on failure. Stop empties it so each start is checked on
    // its own.
    std::ostringstream errors;

    SystemHolder& Holder() { return SystemHolder::Get(); }
    System& Sys() { return *Holder().GetSystem(); }
    bool Start(const std::string& profile)
    {
        InstallProfile(profile);
        // Both flags are true here. CounterModeAndProgrammingFollowTheArguments shows that the
        // first turns counter programming on and the second selects the counter mode.
        return Holder().StartSystem(true, true, errors);
    }
    bool Start(MachineProfile profile)
    {
        InstallProfile(std::move(profile));
        return Holder().StartSystem(true, true, errors);
    }
    void Stop()
    {
        // The reset has to come before the machine's teardown, because the reset writes the saved
        // counter controls back through that machine.
        Holder().ResetForTests();
        SimMachineFixture::TearDown();
        errors.str("");
    }
    // Runs even when an assertion ends a test early, so a failed test still leaves no System
    // behind for the next one.
    void TearDown() override { Stop(); }
    size_t MsrWrites() const
    {
        size_t count = 0;
        // Relies on the test having turned request recording on first, otherwise the list holds
        // nothing to count.
        for (const auto& r : machine->RecordedRequests())
            count += r.code == kWriteMsrCode;
        return count;
    }
};

TEST(SystemHolderTest, FixedPointToDoubleIsSignedEightDotEight)
{
    // Each raw value is read as a signed 16-bit integer divided by 256. For example, 0x0A80 is
    // 2688 and 2688 / 256 = 10.5. 0x8A80 is -30080 as signed, giving -117.5, and 0x8000 gives
    // -32768 / 256 = -128.
    const std::pair<uint16_t, double> cases[] = {
        {0x0A80, 10.5}, {0x8A80, -117.5}, {0x00FF, 0.99609375}, {0x0000, 0.0}, {0x8000, -128.0}, {0x7FFF, 127.99609375},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_DOUBLE_EQ(SystemHolder::FixedPointToDouble(raw), expected) << std::hex << raw;
}

TEST_F(SystemTest, ServerHasOneModelOfEachKindPerSocketAndNoGraphics)
{
    ASSERT_TRUE(Start("server")) << errors.str();
    EXPECT_TRUE(Holder().IsStarted());
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(Sys().GetErrorText(), "");
    ASSERT_EQ(Sys().GetSocketCount(), 2u);
    EXPECT_EQ(Sys().GetTopology()->GetPackageCount(), 2u);
    for (unsigned s = 0; s < 2; ++s) {
        CPU* cpu = Sys().GetCPUSampler(s)->GetCPU();
        ASSERT_NE(cpu, nullptr);
        // The server profile has 56 threads per socket, so logical processors 0 and 55 are the
        // first and last thread of each socket.
        EXPECT_EQ(cpu->GetThreadCount(), 56u) << s;
        EXPECT_NE(Sys().GetMEMSampler(s), nullptr);
        EXPECT_NE(Sys().GetUncore(s), nullptr);
        // Programmed with fixed counters: the controls every thread of the socket sees.
        EXPECT_EQ(machine->GetMsr(cpu->GetLogicalProcessor(0), kGlobalCtrl), 0x7'0000000Full);
        EXPECT_EQ(machine->GetMsr(cpu->GetLogicalProcessor(55), kFixedCtrl), 0x337u);
    }
    // Each socket gets its own CPU object rather than sharing the first one.
    EXPECT_NE(Sys().GetCPUSampler(0)->GetCPU(), Sys().GetCPUSampler(1)->GetCPU());
    EXPECT_EQ(Sys().GetMEMSampler(0)->GetDIMMCount(), 7);
    EXPECT_EQ(Sys().GetGFXSampler(), nullptr);
}

TEST_F(SystemTest, SocketIndexAtOrBeyondTheCountIsOutOfRange)
{
    ASSERT_TRUE(Start("desktop"));
    ASSERT_EQ(Sys().GetSocketCount(), 1u);
    // With one socket, index 1 is the first out-of-range value. 0xFFFFFFFF checks that a large
    // unsigned index is also caught rather than wrapped.
    for (unsigned socket : {1u, 2u, 0xFFFFFFFFu}) {
        for (const auto& access : std::vector<std::function<void()>>{
                 [&] { Sys().GetCPUSampler(socket); },
                 [&] { Sys().GetMEMSampler(socket); },
                 [&] { Sys().GetUncore(socket); },
             }) {
            try {
                access();
                ADD_FAILURE() << "no error for socket " << socket;
            } catch (const std::out_of_range& e) {
                // The expected text is the one vector::at throws in the Microsoft standard
                // library, so each getter must end in a bounds-checked vector access.
                EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
            }
        }
    }
}

TEST_F(SystemTest, CounterModeAndProgrammingFollowTheArguments)
{
    InstallProfile("desktop");
    // With both flags false the start still succeeds but leaves the global control register at 0.
    ASSERT_TRUE(Holder().StartSystem(false, false, errors));
    EXPECT_EQ(machine->GetMsr(0, kGlobalCtrl), 0u) << "not programmed";
    Stop();

    // The profile has to be installed again because Stop tore the previous machine down.
    InstallProfile("desktop");
    ASSERT_TRUE(Holder().StartSystem(true, false, errors));
    EXPECT_EQ(machine->GetMsr(0, kFixedCtrl), 0x377u) << "APERF/MPERF mode";
}

TEST_F(SystemTest, GraphicsSamplerComesFromTheFirstSocketWithGraphics)
{
    // Server layout whose sockets report the client signature with graphics where asked.
    const auto withGraphics = [](std::vector<bool> graphics) {
        MachineProfile p = *platform::sim::FindProfile("server");
        p.cpuid = [inner = p.cpuid, graphics](const platform::sim::SimMachine& m, int lp, uint32_t leaf,
                                               uint32_t subleaf) {
            auto regs = inner(m, lp, leaf, subleaf);
            if (leaf == 1 && graphics[static_cast<size_t>(m.Processor(lp).socket)])
                regs.eax = 0x406E3;
            return regs;
        };
        return p;
    };

    // The sampler reads the graphics energy on the socket whose CPU it was made for.
    const auto samplerSocket = [&] {
        // Recording is on only around one SamplePower call, so the last recorded request belongs
        // to that call. An empty list yields -1.
        machine->SetRecordRequests(true);
        CounterReading energy;
        Sys().GetGFXSampler()->SamplePower(energy);
        const auto requests = machine->RecordedRequests();
        machine->SetRecordRequests(false);
        return requests.empty() ? -1 : machine->Processor(requests.back().processor).socket;
    };

    ASSERT_TRUE(Start(withGraphics({false, true})));
    ASSERT_NE(Sys().GetGFXSampler(), nullptr);
    EXPECT_FALSE(Sys().GetCPUSampler(0)->GetCPU()->HasGraphics());
    // Socket 0 has no graphics here, so the sampler must have been made for socket 1.
    EXPECT_EQ(samplerSocket(), 1);
    Stop();

    ASSERT_TRUE(Start(withGraphics({true, true})));
    ASSERT_NE(Sys().GetGFXSampler(), nullptr);
    // With both sockets reporting graphics, the first one wins.
    EXPECT_EQ(samplerSocket(), 0);
    Stop();

    ASSERT_TRUE(Start("desktop-gfx"));
    EXPECT_NE(Sys().GetGFXSampler(), nullptr);
}

TEST_F(SystemTest, FailedDriverStartKeepsTheDriverTextAndReportsIt)
{
    InstallProfile("server");
    machine->FailServiceStep(platform::sim::ServiceStep::StartService, platform::kErrorAccessDenied);
    // A separate driver client opened under the same forced failure captures the exact error text.
    // It is released before StartSystem so the holder opens its own client.
    auto probe = CreateWindowsMSR();
    ASSERT_FALSE(probe->Open());
    const std::string driverText = probe->GetErrorText();
    ASSERT_FALSE(driverText.empty());
    probe.reset();

    EXPECT_FALSE(Holder().StartSystem(true, true, errors));
    // A failed start still counts as started and keeps its System, with zero sockets and no
    // graphics sampler.
    EXPECT_TRUE(Holder().IsStarted());
    ASSERT_NE(Holder().GetSystem(), nullptr) << "the failed System stays";
    EXPECT_EQ(Sys().GetErrorText(), driverText);
    EXPECT_EQ(errors.str(), "System init failed: " + driverText + "\n");
    EXPECT_EQ(Sys().GetSocketCount(), 0u);
    EXPECT_EQ(Sys().GetGFXSampler(), nullptr);
}

TEST_F(SystemTest, NoProcessorPackageIsAFailedStartNotAnEmptyModel)
{
    // Records the logical-processor list cannot be built from leave the topology empty.
    InstallProfile("server");
    // An empty relation list leaves no package, which StartSystem must treat as a failure with its
    // own message.
    machine->OverrideProcessorRelations({});
    EXPECT_FALSE(Holder().StartSystem(true, true, errors));
    EXPECT_EQ(Sys().GetErrorText(), "No processor package was found.");
    EXPECT_EQ(errors.str(), "System init failed: No processor package was found.\n");
    EXPECT_EQ(Sys().GetSocketCount(), 0u);
    // The failed System has no sockets at all, so even socket 0 is out of range.
    EXPECT_THROW(Sys().GetCPUSampler(0), std::out_of_range);
}

TEST_F(SystemTest, TeardownRestoresTheCountersOnceBeforeFreeingAnything)
{
    InstallProfile("server");
    // Controls someone else left, different per processor.
    std::vector<uint64_t> global, fixed;
    for (int lp = 0; lp < machine->ProcessorCount(); ++lp) {
        // Each processor gets different values. For lp 5 the global control is 1 << 32 | 5 and the
        // fixed control is 5 * 37 = 185, masked to 12 bits.
        ASSERT_TRUE(machine->ExecuteWriteMsr(lp, kGlobalCtrl, static_cast<uint64_t>(lp % 4) << 32 | (lp % 16)));
        ASSERT_TRUE(machine->ExecuteWriteMsr(lp, kFixedCtrl, static_cast<uint64_t>(lp * 37) & 0xFFF));
        // What the machine holds is read back and stored, rather than the value written, so the
        // later comparison uses the register's actual contents.
        global.push_back(machine->GetMsr(lp, kGlobalCtrl));
        fixed.push_back(machine->GetMsr(lp, kFixedCtrl));
    }
    ASSERT_TRUE(Holder().StartSystem(true, true, errors));
    // Starting overwrote the seeded values, so the restore below has something to undo.
    EXPECT_EQ(machine->GetMsr(3, kGlobalCtrl), 0x7'0000000Full);

    machine->SetRecordRequests(true);
    Holder().ResetForTests();
    EXPECT_FALSE(Holder().IsStarted());
    EXPECT_EQ(Holder().GetSystem(), nullptr);
    // The server profile has 2 sockets of 56 threads, which is 112 processors, each with two
    // controls. That makes 224 writes: one restore per control, with none repeated.
    EXPECT_EQ(MsrWrites(), 2u * 112) << "two controls per processor, restored once";
    for (int lp = 0; lp < machine->ProcessorCount(); ++lp) {
        EXPECT_EQ(machine->GetMsr(lp, kGlobalCtrl), global[lp]) << lp;
        EXPECT_EQ(machine->GetMsr(lp, kFixedCtrl), fixed[lp]) << lp;
    }
}

// Each profile started as the program starts it, sampled twice a simulated second apart
// with socket s kept busy for (0.6 - 0.4 s) of the time.
TEST_F(SystemTest, EveryProfileGivesReadingsThatFitTheActivitySet)
{
    // Each profile needs its own Stop before the next Start, including the one that leaves the
    // loop early.
    for (const auto& name : platform::sim::ProfileNames()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Start(name)) << errors.str();
        const auto dynamics = platform::sim::ProcessorDynamics::Of(*machine);
        const unsigned sockets = Sys().GetSocketCount();
        ASSERT_EQ(sockets, static_cast<unsigned>(machine->Profile().sockets));
        // Socket 0 is busy 60% of the time and socket 1 is busy 20% of the time.
        const auto busyOf = [](int socket) { return 0.6 - 0.4 * socket; };
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            platform::sim::SetActivity(*machine, lp, busyOf(machine->Processor(lp).socket));

        std::vector<CPUReadings> readings(sockets);
        for (unsigned s = 0; s < sockets; ++s)
            readings[s].AddThreads(static_cast<int>(Sys().GetCPUSampler(s)->GetCPU()->GetThreadCount()));
        const auto pass = [&] {
            for (unsigned s = 0; s < sockets; ++s)
                Sys().GetCPUSampler(s)->SampleSocket(readings[s]);
        };
        // The first pass only sets each sampler's previous counters. The second, one simulated
        // second later, yields the rates checked below.
        pass();
        machine->AdvanceMicroseconds(1'000'000);
        pass();

        if (!dynamics) {
            EXPECT_EQ(name, "other-vendor") << "only the part without processor registers stands still";
            Stop();
            continue;
        }
        const auto& params = dynamics->Params();
        for (unsigned s = 0; s < sockets; ++s) {
            SCOPED_TRACE(s);
            const CPUReadings& r = readings[s];
            CPU* cpu = Sys().GetCPUSampler(s)->GetCPU();
            const double busy = busyOf(static_cast<int>(s));
            // Expected package power interpolates linearly between idle and TDP by the busy share.
            // It must lie strictly between the two and within 1% of this value.
            const double watts = params.idleWatts + busy * (params.tdpWatts - params.idleWatts);
            EXPECT_GT(r.packagePower.value, params.idleWatts);
            EXPECT_LT(r.packagePower.value, params.tdpWatts);
            EXPECT_NEAR(r.packagePower.value, watts, watts * 0.01);
            // Utilisation is a percentage, so socket 0 should read 60 and socket 1 should read 20,
            // each within half a point.
            EXPECT_NEAR(r.avgUtilisation, busy * 100, 0.5);
            const double lowest = params.baseRatio * params.referenceHz;
            const double highest = params.maxTurboRatio * params.referenceHz;
            // Every thread must run between the base and maximum turbo ratios times the reference
            // clock, with 0.1% slack on each side.
            for (unsigned n = 0; n < cpu->GetThreadCount(); ++n) {
                EXPECT_GE(r.threads[n]->frequency.value, lowest * 0.999) << n;
                EXPECT_LE(r.threads[n]->frequency.value, highest * 1.001) << n;
            }
            // Between the idle temperature the part was seeded with and its throttle point.
            for (unsigned core = 0; core < cpu->GetCoreCount(); ++core) {
                const int lp = Sys().GetTopology()->GetLogicalProcessor(s, core, 0);
                // Takes the seven-bit field at bit 16 of the 0x19C register as the part was
                // seeded. The core temperature must lie strictly between tjMax minus that field
                // and tjMax.
                const uint32_t idleDts = (machine->GetMsr(lp, 0x19C) >> 16) & 0x7F;
                const uint32_t temperature = r.threads[core]->coreTemperature.value;
                EXPECT_GT(temperature, cpu->m_tjMax - idleDts) << core;
                EXPECT_LT(temperature, cpu->m_tjMax) << core;
            }
            EXPECT_GT(r.packageTemperature.value, 0u);
            EXPECT_LT(r.packageTemperature.value, cpu->m_tjMax);
        }
        Stop();
    }
}

}  // namespace
