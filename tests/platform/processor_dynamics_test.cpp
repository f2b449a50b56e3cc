/*
 * Checks ProcessorDynamics, which drives a SimMachine's model-specific registers from the busy
 * fraction of each logical processor. Each clock step advances the time-stamp and per-thread
 * counters, core and package halt residencies, package energy and temperature readouts. The
 * helpers fail the test when a register access fails. Expected values are derived from the server
 * profile's ratios, power and unit figures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/sim/ProcessorDynamics.h"
#include "platform/sim/Profiles.h"
#include "platform/sim/SimMachine.h"

namespace {

using platform::sim::ProcessorDynamics;
using platform::sim::SimMachine;

constexpr uint64_t kSecond = 1'000'000;
// Server: 2.5 GHz time-stamp counter, ratios 25 (base) to 38 (max turbo), 205 W TDP,
// 41 W idle, 16384 energy units per joule, 90 percent of halted time in C6.
constexpr double kServerTsc = 2.5e9;

// Builds a fresh machine, the server by default, so that no state carries over between tests.
std::shared_ptr<SimMachine> Machine(const std::string& name = "server")
{
    return std::make_shared<SimMachine>(*platform::sim::FindProfile(name));
}

// Returns 0 after reporting the failure when the read is refused.
uint64_t Read(SimMachine& m, int lp, uint32_t msr)
{
    uint64_t v = 0;
    EXPECT_TRUE(m.ExecuteReadMsr(lp, msr, v)) << std::hex << msr;
    return v;
}

void Write(SimMachine& m, int lp, uint32_t msr, uint64_t value)
{
    ASSERT_TRUE(m.ExecuteWriteMsr(lp, msr, value)) << std::hex << msr;
}

// Sets every logical processor of the given socket to the same busy fraction.
void SetSocketActivity(SimMachine& m, int socket, double busy)
{
    for (int lp = 0; lp < m.ProcessorCount(); ++lp)
        if (m.Processor(lp).socket == socket)
            platform::sim::SetActivity(m, lp, busy);
}

TEST(ProcessorDynamicsTest, EveryProfileWithProcessorRegistersMovesWithLoad)
{
    for (const auto& name : platform::sim::ProfileNames()) {
        SCOPED_TRACE(name);
        auto m = Machine(name);
        auto dynamics = ProcessorDynamics::Of(*m);
        // This profile has no processor registers, so it has no dynamics and SetActivity reports
        // failure.
        if (name == "other-vendor") {
            EXPECT_FALSE(dynamics) << "no processor registers to move";
            EXPECT_FALSE(platform::sim::SetActivity(*m, 0, 1));
            continue;
        }
        ASSERT_TRUE(dynamics);
        const auto& p = dynamics->Params();
        EXPECT_LT(p.baseRatio, p.maxTurboRatio);
        // The server's base ratio of 25 x 100 MHz gives 2.5 x 10^9 Hz.
        EXPECT_EQ(p.baseRatio * 100'000'000ull, m->Profile().tscHz) << "the time-stamp counter runs at base";
        EXPECT_EQ(p.energyUnitsPerJoule, 16384);
        EXPECT_TRUE(platform::sim::SetActivity(*m, 1, 0.5));
        m->AdvanceMicroseconds(kSecond);
        // A half-busy processor adds half the time-stamp rate for one second. Package energy grows
        // even at idle.
        EXPECT_EQ(Read(*m, 1, 0xE7), m->Profile().tscHz / 2);
        EXPECT_GT(Read(*m, 0, 0x611), 0u);
    }
    auto server = Machine();
    auto dynamics = ProcessorDynamics::Of(*server);
    EXPECT_EQ(dynamics->Params().baseRatio, 25u);
    EXPECT_EQ(dynamics->Params().maxTurboRatio, 38u);
    EXPECT_EQ(dynamics->Params().tdpWatts, 205);
    EXPECT_EQ(dynamics->Params().idleWatts, 41);
    // Activity is clamped to 0..1: 7 becomes 1.0 and NaN becomes 0.0.
    dynamics->SetActivity(3, 7);
    EXPECT_EQ(dynamics->Activity(3), 1.0);
    dynamics->SetActivity(3, std::nan(""));
    EXPECT_EQ(dynamics->Activity(3), 0.0);
}

TEST(ProcessorDynamicsTest, CountersResidenciesAndEnergyFollowActivity)
{
    auto m = Machine();
    // Socket 0 almost idle: core 0 has one busy and one half-busy thread, core 1 one
    // quarter-busy thread. Socket 1 fully busy.
    platform::sim::SetActivity(*m, 0, 1.0);
    platform::sim::SetActivity(*m, 1, 0.5);
    platform::sim::SetActivity(*m, 2, 0.25);
    SetSocketActivity(*m, 1, 1.0);
    m->AdvanceMicroseconds(kSecond);

    // This counter ticks at the time-stamp rate whether or not the processor is busy, even on the
    // idle processor 3.
    EXPECT_EQ(Read(*m, 3, 0x10), 2'500'000'000u) << "one clock for every processor";
    // Socket 0 load 1.75/56: the ratio stays at max turbo; socket 1 fully loaded runs at base.
    struct ThreadCase {
        int lp;
        uint64_t mperf, aperf;
    };
    // mperf is busy x 2.5 x 10^9 and aperf is busy x ratio x 10^8. At ratio 38, processor 1 at 0.5
    // gives 1.25 x 10^9 and 1.9 x 10^9. Processor 56 runs at ratio 25, so both values are equal.
    for (const ThreadCase& c : {ThreadCase{0, 2'500'000'000, 3'800'000'000}, ThreadCase{1, 1'250'000'000, 1'900'000'000},
                                ThreadCase{2, 625'000'000, 950'000'000}, ThreadCase{3, 0, 0},
                                ThreadCase{56, 2'500'000'000, 2'500'000'000}}) {
        EXPECT_EQ(Read(*m, c.lp, 0xE7), c.mperf) << c.lp;
        EXPECT_EQ(Read(*m, c.lp, 0xE8), c.aperf) << c.lp;
    }

    // A core is halted only while both threads are; 90 percent of that is C6.
    EXPECT_EQ(Read(*m, 0, 0x3FD), 0u);
    EXPECT_NEAR(static_cast<double>(Read(*m, 2, 0x3FD)), 0.9 * 0.75 * kServerTsc, 1);
    EXPECT_NEAR(static_cast<double>(Read(*m, 4, 0x3FD)), 0.9 * kServerTsc, 1);
    // The other two core residency registers stay at zero.
    EXPECT_EQ(Read(*m, 4, 0x3FC), 0u);
    EXPECT_EQ(Read(*m, 4, 0x3FE), 0u);
    // The package rests only while every core does.
    EXPECT_EQ(Read(*m, 0, 0x3F9), 0u);
    EXPECT_EQ(Read(*m, 0, 0x60D), 0u);

    // Energy: idle power plus the load's share of TDP - idle.
    const double socket0Watts = 41 + 1.75 / 56 * 164;
    EXPECT_NEAR(static_cast<double>(Read(*m, 0, 0x611)), socket0Watts * 16384, 1);
    // Socket 1 is fully busy and draws all 205 W.
    EXPECT_EQ(Read(*m, 56, 0x611), 205u * 16384);
    EXPECT_EQ(Read(*m, 56, 0x639), 164u * 16384) << "cores power is the part above idle";

    // A fully idle socket splits its halted time between package C6 and C2.
    SetSocketActivity(*m, 1, 0);
    // Baselines are taken first because socket 1 was busy during the earlier second and only the
    // change is compared.
    const uint64_t c6 = Read(*m, 56, 0x3F9);
    const uint64_t c2 = Read(*m, 56, 0x60D);
    m->AdvanceMicroseconds(kSecond);
    EXPECT_NEAR(static_cast<double>(Read(*m, 56, 0x3F9) - c6), 0.9 * kServerTsc, 1);
    EXPECT_NEAR(static_cast<double>(Read(*m, 56, 0x60D) - c2), 0.1 * kServerTsc, 1);
    // This package residency register stays at zero.
    EXPECT_EQ(Read(*m, 56, 0x3F8), 0u);
}

TEST(ProcessorDynamicsTest, FixedCountersCountOnlyWhenEnabledAndTheBothThreadsBitSumsTheCore)
{
    auto m = Machine();
    auto dynamics = ProcessorDynamics::Of(*m);
    platform::sim::SetActivity(*m, 0, 1.0);
    platform::sim::SetActivity(*m, 1, 0.5);
    dynamics->SetInstructionsPerCycle(0, 2.0);
    dynamics->SetInstructionsPerCycle(1, 1.0);
    m->AdvanceMicroseconds(kSecond);
    // Fixed counters do not count before they are enabled.
    for (uint32_t msr : {0x309u, 0x30Au, 0x30Bu})
        EXPECT_EQ(Read(*m, 0, msr), 0u) << "not enabled yet";

    Write(*m, 0, 0x38F, ~0ull);
    // Only bits 0-3 and 32-34 of the all-ones value remain set.
    EXPECT_EQ(Read(*m, 0, 0x38F), 0x7'0000000Full) << "only the counters that exist";
    Write(*m, 0, 0x38D, 0x337);  // instructions of both threads; cycles of this one
    Write(*m, 1, 0x38F, 0x3'0000000Full);  // fixed counter 2 stays off
    // Processor 1 counts only its own instructions and cycles.
    Write(*m, 1, 0x38D, 0x333);
    Write(*m, 0, 0x309, 5);
    EXPECT_EQ(Read(*m, 0, 0x309), 5u) << "a write sets the count";
    m->AdvanceMicroseconds(kSecond);

    // Thread 0: 3.8e9 cycles, 7.6e9 instructions; thread 1: 1.9e9 cycles and instructions.
    EXPECT_EQ(Read(*m, 0, 0x309), 5ull + 9'500'000'000ull);
    EXPECT_EQ(Read(*m, 0, 0x30A), 3'800'000'000u);
    // This counter runs at the time-stamp rate while the thread is busy, and processor 1 left it
    // disabled.
    EXPECT_EQ(Read(*m, 0, 0x30B), 2'500'000'000u);
    EXPECT_EQ(Read(*m, 1, 0x309), 1'900'000'000u);
    EXPECT_EQ(Read(*m, 1, 0x30A), 1'900'000'000u);
    EXPECT_EQ(Read(*m, 1, 0x30B), 0u);

    // This sets the both-threads bit on all three counters. Core cycles grow by 3.8 x 10^9 + 1.9 x
    // 10^9, and the time-stamp-rate counter grows by 2.5 x 10^9 + 1.25 x 10^9.
    Write(*m, 0, 0x38D, 0x777);
    m->AdvanceMicroseconds(kSecond);
    EXPECT_EQ(Read(*m, 0, 0x30A), 3'800'000'000ull + 5'700'000'000ull) << "core cycles of both threads";
    EXPECT_EQ(Read(*m, 0, 0x30B), 2'500'000'000ull + 3'750'000'000ull);
}

TEST(ProcessorDynamicsTest, PackageEnergyIsA32BitCounterThatWraps)
{
    auto m = Machine();
    SetSocketActivity(*m, 0, 1.0);
    // Seeds the counter 10^6 below the 32-bit maximum. One busy second adds 3,358,720 units and
    // the counter wraps to 3,358,720 - 1,000,001.
    m->SetMsr(0, 0x611, 0xFFFFFFFFull - 1'000'000);
    m->AdvanceMicroseconds(kSecond);
    EXPECT_EQ(Read(*m, 0, 0x611), 205u * 16384 - 1'000'001);
    // Socket 1 stays idle and counts only its 41 W.
    EXPECT_EQ(Read(*m, 56, 0x611), 41u * 16384) << "the other package counts its own energy";
}

TEST(ProcessorDynamicsTest, TemperatureLagsTowardsTheLoadAndBack)
{
    auto m = Machine();
    // GetMsr gives the stored seed; Read goes through the readout hook.
    const uint64_t storedCore2 = m->GetMsr(4, 0x19C);
    ASSERT_EQ((storedCore2 >> 16) & 0x7F, 52u) << "seeded idle readout of core 2";
    platform::sim::SetActivity(*m, 4, 1.0);
    m->AdvanceMicroseconds(3 * kSecond);  // one time constant: 35 * (1 - 1/e) = 22.1 degrees
    const uint64_t status = Read(*m, 4, 0x19C);
    // The readout falls as the core heats: 52 - 22.1 = 29.9, which rounds to 30.
    EXPECT_EQ((status >> 16) & 0x7F, 30u);
    EXPECT_EQ(status & ~(0x7Full << 16), storedCore2 & ~(0x7Full << 16)) << "status, log and valid bits stay";
    EXPECT_EQ((Read(*m, 6, 0x19C) >> 16) & 0x7F, 53u) << "an idle core stays at its idle readout";
    // The package takes the lowest readout of its cores, and 0x1A1 holds that same value in bits 8
    // and up.
    EXPECT_EQ((Read(*m, 0, 0x1B1) >> 16) & 0x7F, 30u) << "the package reads its hottest core";
    EXPECT_EQ(Read(*m, 0, 0x1A1), 30u << 8);
    // Idle socket 1 shows its own seeded readout.
    EXPECT_EQ((Read(*m, 56, 0x1B1) >> 16) & 0x7F, 47u);

    m->AdvanceMicroseconds(60 * kSecond);
    // After 21 time constants the core is the full 35 degrees above idle.
    EXPECT_EQ((Read(*m, 4, 0x19C) >> 16) & 0x7F, 52u - 35);
    platform::sim::SetActivity(*m, 4, 0);
    m->AdvanceMicroseconds(3 * kSecond);  // back down to 35 / e = 12.9 degrees above idle
    // 52 - 12.9 = 39.1, which rounds to 39.
    EXPECT_EQ((Read(*m, 4, 0x19C) >> 16) & 0x7F, 52u - 13);

    // Clearing the log keeps working through the readout hook.
    ASSERT_TRUE(m->ExecuteWriteMsr(4, 0x19C, 0));
    EXPECT_EQ((Read(*m, 4, 0x19C) >> 16) & 0x7F, 52u - 13);
}

TEST(ProcessorDynamicsTest, ResultsDoNotDependOnHowTheClockIsStepped)
{
    // One machine advances 5 s in a single step and the other in 5000 steps of 1 ms.
    auto once = Machine();
    auto often = Machine();
    for (auto* m : {once.get(), often.get()}) {
        platform::sim::SetActivity(*m, 0, 0.3);
        platform::sim::SetActivity(*m, 5, 0.7);
        Write(*m, 0, 0x38F, 0x7'0000000Full);
        Write(*m, 0, 0x38D, 0x337);
    }
    once->AdvanceMicroseconds(5 * kSecond);
    for (int i = 0; i < 5000; ++i)
        often->AdvanceMicroseconds(1000);
    // Counters, energy and residencies must agree within one unit, and temperature readouts must
    // agree exactly.
    for (auto [lp, msr] : {std::pair{0, 0xE7u}, std::pair{0, 0xE8u}, std::pair{0, 0x309u}, std::pair{5, 0xE8u},
                           std::pair{0, 0x611u}, std::pair{0, 0x3FDu}, std::pair{4, 0x3FDu}, std::pair{0, 0x3F9u}}) {
        EXPECT_NEAR(static_cast<double>(Read(*once, lp, msr)), static_cast<double>(Read(*often, lp, msr)), 1)
            << lp << " " << std::hex << msr;
    }
    EXPECT_EQ(Read(*once, 4, 0x19C), Read(*often, 4, 0x19C));
    EXPECT_EQ(Read(*once, 0, 0x1B1), Read(*often, 0, 0x1B1));
}

}  // namespace
