/*
 * Tests the per-socket sampling helpers against a started simulated system. MakeSocketReadings
 * sizes a record from the running system, SampleSocketProcessor and SampleSocketMemory fill its
 * processor and memory halves, and SampleGraphics fills a separate graphics record. Each test
 * starts a named machine profile through the fixture before it builds a record, because the
 * record's size depends on that machine. The last test keeps two records for one socket and
 * samples them at different intervals, and it expects both to read the same rates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "hw/SocketSampling.h"
#include "hw/System.h"
#include "platform/RegisterAddresses.h"
#include "platform/sim/GraphicsBlock.h"
#include "support/StartedSystemFixture.h"

namespace {

class SocketSamplingTest : public StartedSystemFixture {};

TEST_F(SocketSamplingTest, RecordIsSizedForTheSocketsThreadsAndPresentChannels)
{
    StartSystem("server");
    // Each socket of the two-socket server profile is checked, not only socket 0.
    for (unsigned s = 0; s < TheSystem().GetSocketCount(); ++s) {
        const auto r = MakeSocketReadings(TheSystem(), s);
        // -1 as the core argument counts every core of the socket, so the record holds one entry
        // per thread of that socket.
        EXPECT_EQ(r->cpu.threads.size(), TheSystem().GetTopology()->GetThreadCount(static_cast<int>(s), -1));
        const MEMSampler& mem = *TheSystem().GetMEMSampler(s);
        size_t channels = 0;
        // An absent memory controller adds no channels, and a present one adds the full channel
        // count. The record must match this sum rather than controllers times channels.
        for (int mc = 0; mc < mem.GetMCCount(); ++mc)
            channels += mem.IsMCPresent(mc) ? static_cast<size_t>(mem.GetChannelCount()) : 0;
        EXPECT_EQ(r->mem.channels.size(), channels);
        EXPECT_GT(channels, 0u);
    }
}

TEST_F(SocketSamplingTest, ProcessorHalfPacksThePackageThermalBits)
{
    StartSystem("server");
    // Status 0, PROCHOT log 3, critical 4, bit 12 and bit 13.
    machine->SetMsr(0, msr::kPackageThermStatus, (1u << 0) | (1u << 3) | (1u << 4) | (1u << 12) | (1u << 13));
    // Only the packed status and log fields and the two single bits are compared. The uncore
    // frequency only has to come out positive.
    const auto r = MakeSocketReadings(TheSystem(), 0);
    SampleSocketProcessor(TheSystem(), 0, *r);
    EXPECT_EQ(r->thermal.status, 0xDu);
    EXPECT_EQ(r->thermal.log, 0xAu);
    EXPECT_EQ(r->thermal.statusBit12, 1u);
    EXPECT_EQ(r->thermal.logBit13, 1u);
    EXPECT_GT(r->uncoreFrequency, 0.0);
}

TEST_F(SocketSamplingTest, MemoryHalfSamplesBandwidthOnlyWhenAsked)
{
    StartSystem("server");
    const auto r = MakeSocketReadings(TheSystem(), 0);
    // Filling with -1 marks every channel as unsampled, so any write by the sampler shows up.
    for (auto& channel : r->mem.channels)
        channel->bandwidth.fill(-1);
    // Without the fourth argument the bandwidth must be left alone. Only the first channel is
    // checked for that.
    SampleSocketMemory(TheSystem(), 0, *r);
    EXPECT_EQ(r->mem.channels.front()->bandwidth[0], -1) << "bandwidth sampled unasked";
    SampleSocketMemory(TheSystem(), 0, *r, true);
    EXPECT_NE(r->mem.channels.front()->bandwidth[0], -1);
}

TEST_F(SocketSamplingTest, GraphicsOnlyWithIntegratedGraphics)
{
    GraphicsReadings g;
    StartSystem("server");
    EXPECT_FALSE(SampleGraphics(TheSystem(), g));
    StartSystem("desktop-gfx");
    // The same GraphicsReadings value is reused after the restart. A true result on the graphics
    // profile must therefore come with a freshly written positive frequency.
    EXPECT_TRUE(SampleGraphics(TheSystem(), g));
    EXPECT_GT(g.frequencyMHz, 0.0);
}

// Every consumer keeps its own previous samples: a page that samples every 100 ms and one that
// samples every 300 ms read the same rates of a steady load, also when both sample at one moment.
TEST_F(SocketSamplingTest, ConsumersAtDifferentIntervalsReadTheSameRates)
{
    StartSystem("desktop-gfx");
    platform::sim::GraphicsBlock::Of(*machine)->SetLoad(0.5);
    System& system = TheSystem();
    struct Consumer {
        std::unique_ptr<SocketReadings> socket;
        GraphicsReadings gfx;
    };
    // Each consumer gets its own record from MakeSocketReadings, so neither sees the other's
    // previous counter values.
    Consumer fast{MakeSocketReadings(system, 0), {}};
    Consumer slow{MakeSocketReadings(system, 0), {}};
    const auto sample = [&system](Consumer& c) {
        SampleSocketProcessor(system, 0, *c.socket);
        SampleSocketMemory(system, 0, *c.socket, true);
        ASSERT_TRUE(SampleGraphics(system, c.gfx));
    };
    struct Rate {
        const char* what;
        double (*of)(const Consumer&);
    };
    const Rate rates[] = {
        {"graphics power", [](const Consumer& c) { return c.gfx.power; }},
        {"package power", [](const Consumer& c) { return c.socket->cpu.packagePower.value; }},
        {"DRAM power", [](const Consumer& c) { return c.socket->mem.dramPower.value; }},
        {"frequency", [](const Consumer& c) { return c.socket->cpu.avgFrequency; }},
        {"utilisation", [](const Consumer& c) { return c.socket->cpu.avgUtilisation; }},
        {"C0", [](const Consumer& c) { return c.socket->cpu.avgC0; }},
    };
    // The ticks run 0 through 12. The fast consumer samples on every tick and the slow one on
    // ticks 0, 3, 6, 9 and 12, so they are compared on ticks 6, 9 and 12.
    for (int tick = 0; tick < 13; ++tick) {
        sample(fast);
        if (tick % 3 == 0) {
            sample(slow);
            // From the slow one's third pass on, both have whole intervals behind them.
            if (tick >= 6) {
                // The tolerance is 0.1% of the fast value plus 1e-9, so a rate that reads exactly
                // 0 still compares equal.
                for (const Rate& rate : rates)
                    EXPECT_NEAR(rate.of(slow), rate.of(fast), 1e-3 * std::abs(rate.of(fast)) + 1e-9)
                        << rate.what << " at tick " << tick;
            }
        }
        // Time only moves here, so each fast interval is 100 ms and each slow interval is 300 ms
        // of simulated time.
        machine->AdvanceMicroseconds(100'000);
    }
    EXPECT_NEAR(fast.gfx.power, 7.75, 0.01);  // 0.5 W idle + half of the 14.5 W range
}

}  // namespace
