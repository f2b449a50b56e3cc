/*
 * Drives MEMSampler over the models of a simulated machine. For each socket the fixture builds a
 * discovered model, a sampler bound to it, and a MEMReadings record sized to the socket's
 * controllers times channels. Tests then set traffic levels or force registers, advance simulated
 * time and sample, checking power, temperatures, thermal logs and bandwidth against figures worked
 * out from the simulator's rates. A rate only comes from a pair of samples with time advanced
 * between them.
 */
#include <gtest/gtest.h>

#include "hw/MEMGenerations.h"
#include "hw/MEMSampler.h"
#include "platform/posix/OsVersion.h"
#include "platform/sim/MemorySubsystem.h"
#include "support/FailingMSR.h"
#include "support/ModelFixture.h"

namespace {

using platform::sim::MemorySubsystem;
using platform::sim::SimMachine;

// Simulated time is counted in microseconds.
constexpr uint64_t kSecond = 1'000'000;
// Socket 0's bus in the server profile, used to force its registers directly.
constexpr uint32_t kSocket0Bus = 0x3A;

class MemSamplerTest : public ModelFixture {
protected:
    std::vector<std::unique_ptr<MEM>> mems;
    // Each sampler holds a raw pointer to mems[s] and to the fixture's driver.
    std::vector<std::unique_ptr<MEMSampler>> samplers;
    std::vector<MEMReadings> readings;
    std::shared_ptr<MemorySubsystem> memory;

    // Models, samplers and one record per socket, as the consumers make them.
    void StartMemory(platform::sim::MachineProfile profile)
    {
        Start(std::move(profile));
        CreateModels();
        readings = std::vector<MEMReadings>(cpus.size());
        for (size_t s = 0; s < cpus.size(); ++s) {
            mems.push_back(CreateMEM(cpus[s].get(), uncores[s].get(), msr.get()));
            mems.back()->Discover();
            samplers.push_back(std::make_unique<MEMSampler>(cpus[s].get(), mems.back().get(), msr.get()));
            // One channel record per controller-channel pair: 2 × 3 = 6 on the server.
            readings[s].AddChannels(samplers.back()->GetMCCount() * samplers.back()->GetChannelCount());
        }
        memory = MemorySubsystem::Of(*machine);
    }
    void StopMemory()
    {
        // The samplers go first because they point into mems.
        samplers.clear();
        mems.clear();
        Stop();
    }
    void SampleBandwidth()
    {
        // Sampler s always writes readings[s].
        for (size_t s = 0; s < samplers.size(); ++s)
            samplers[s]->SampleBandwidth(readings[s]);
    }
};

TEST_F(MemSamplerTest, DramPowerFollowsTheTrafficAndKeepsItsLastGoodValue)
{
    StartMemory(Profile("server"));
    CounterReading cell0, cell1;
    samplers[0]->SampleDRAMPower(cell0);
    samplers[1]->SampleDRAMPower(cell1);
    EXPECT_EQ(cell0.value, 0.0) << "an unchanged count keeps the initial 0";

    machine->AdvanceMicroseconds(kSecond);
    samplers[0]->SampleDRAMPower(cell0);
    // One idle second on the server comes out as 8.0.
    EXPECT_NEAR(cell0.value, 8.0, 1e-9) << "idle";

    memory->SetTrafficLevel(0, 0.5);
    machine->AdvanceMicroseconds(kSecond);
    samplers[0]->SampleDRAMPower(cell0);
    samplers[1]->SampleDRAMPower(cell1);
    // Half traffic raises socket 0 to 24.0, while socket 1, left idle, stays at 8.0.
    EXPECT_NEAR(cell0.value, 24.0, 1e-9);
    EXPECT_NEAR(cell1.value, 8.0, 1e-9) << "the other socket idles";

    samplers[0]->SampleDRAMPower(cell0);
    EXPECT_NEAR(cell0.value, 24.0, 1e-9) << "same count: previous value kept";

    // A 32-bit wrap reads as a delta near 2^64 and keeps the previous value too.
    samplers[0]->UpdateDRAMPower(cell0, 0xFFFFFF00);
    machine->AdvanceMicroseconds(kSecond);
    samplers[0]->UpdateDRAMPower(cell0, 0x100);
    EXPECT_NEAR(cell0.value, 24.0, 1e-9);

    // The client counts in the unit of its RAPL register.
    StopMemory();
    // A fresh machine; the client profile's count over two seconds comes to 1.0.
    StartMemory(Profile("desktop-gfx"));
    CounterReading client;
    samplers[0]->SampleDRAMPower(client);
    machine->AdvanceMicroseconds(2 * kSecond);
    samplers[0]->SampleDRAMPower(client);
    EXPECT_NEAR(client.value, 1.0, 1e-9);
}

TEST_F(MemSamplerTest, DimmTemperaturesAndControllerAverages)
{
    StartMemory(Profile("server"));
    // Socket 1, controller 0: 41, 44 and 45 degrees average 43 (truncated).
    const uint32_t socket1Bus = memory->Bus(1);
    const uint32_t forced[] = {41, 44, 45};
    for (int ch = 0; ch < 3; ++ch)
        machine->SetPciHooks(socket1Bus, MemorySubsystem::Device(0, ch), MemorySubsystem::DetailFunction(ch), 0x150,
                             [t = forced[ch]](SimMachine&, uint32_t) { return t; });
    for (size_t s = 0; s < 2; ++s)
        samplers[s]->SampleDIMMTemperatures(readings[s].mcAverageTemperature);
    // Controller 0 averages 124 / 4 = 31 and controller 1 averages 99 / 3 = 33. Entries 2 and 3
    // keep the initial 2 and 3 of a fresh record.
    EXPECT_EQ(readings[0].mcAverageTemperature, (std::vector<int>{31, 33, 2, 3}));  // 30 31 31 32 | 32 33 34
    // Socket 1's absent controller 1 writes 0 over its initial 1, and 130 / 3 truncates to 43.
    EXPECT_EQ(readings[1].mcAverageTemperature, (std::vector<int>{43, 0, 2, 3}));
    EXPECT_EQ(samplers[0]->GetDIMMTemperature(1, 2, 0)->value, 34u);
    EXPECT_EQ(samplers[1]->GetDIMMTemperature(0, 1, 0)->value, 44u);
    EXPECT_EQ(samplers[0]->GetDIMMTemperature(0, 0, 2)->value, 0u) << "empty slot not sampled";
    // An unsampled slot keeps the record's initial minimum of 200.
    EXPECT_EQ(samplers[0]->GetDIMMTemperature(0, 0, 2)->min, 200u);

    // Full traffic warms socket 0's DIMMs by 40 degrees.
    memory->SetTrafficLevel(0, 1.0);
    // After 120 s at full traffic, each of socket 0's DIMMs reads 40 degrees above idle, so the
    // averages become 71 and 73.
    machine->AdvanceMicroseconds(120 * kSecond);
    samplers[0]->SampleDIMMTemperatures(readings[0].mcAverageTemperature);
    EXPECT_EQ(readings[0].mcAverageTemperature, (std::vector<int>{71, 73, 2, 3}));
    EXPECT_EQ(samplers[0]->GetDIMMTemperature(0, 0, 1)->value, memory->DimmTemperature(0, 0, 0, 1));
}

TEST_F(MemSamplerTest, ThermalLogBitsAreSetReadAndCleared)
{
    StartMemory(Profile("server"));
    MEMSampler& s = *samplers[0];
    const int mc = 1, ch = 2, slot = 0;  // idles at 34, 74 at full traffic
    // Thresholds of 60, 70 and 80 straddle the 74 this slot reaches, so the lowest two logs should
    // set and the highest should not.
    EXPECT_EQ(s.GetDIMMThreshold(0, mc, ch, slot), 60u);
    EXPECT_EQ(s.GetDIMMThreshold(1, mc, ch, slot), 70u);
    EXPECT_EQ(s.GetDIMMThreshold(2, mc, ch, slot), 80u);
    // Reads the slot's three log bits into one vector.
    auto logs = [&] {
        return std::vector<uint32_t>{s.GetDIMMThermalLogBit(0, mc, ch, slot), s.GetDIMMThermalLogBit(1, mc, ch, slot),
                                     s.GetDIMMThermalLogBit(2, mc, ch, slot)};
    };
    EXPECT_EQ(logs(), (std::vector<uint32_t>{0, 0, 0}));

    memory->SetTrafficLevel(0, 1.0);
    machine->AdvanceMicroseconds(60 * kSecond);
    EXPECT_EQ(logs(), (std::vector<uint32_t>{1, 1, 0})) << "low and middle thresholds crossed";
    // Index 3 is out of range and reads 0.
    EXPECT_EQ(s.GetDIMMThermalLogBit(3, mc, ch, slot), 0u);

    memory->SetTrafficLevel(0, 0);
    machine->AdvanceMicroseconds(60 * kSecond);
    // The log bits are sticky and clear only through SetupDIMMThermal.
    EXPECT_EQ(logs(), (std::vector<uint32_t>{1, 1, 0})) << "logs stay after cooling";

    s.SetupDIMMThermal(mc, ch, slot);
    EXPECT_EQ(logs(), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(mems[0]->ReadDIMMTemperature(mc, ch, slot), 34u) << "the temperature byte is not writable";

    // The high log bit alone, as a register would hold it.
    machine->SetPciHooks(kSocket0Bus, 13, 2, 0x150, [](SimMachine&, uint32_t) { return (1u << 28) | 48u; });
    EXPECT_EQ(logs(), (std::vector<uint32_t>{0, 0, 1}));

    // Without DIMM detail there is nothing to read.
    StopMemory();
    StartMemory(Profile("desktop-gfx"));
    // The client profile has no DIMM detail, so thresholds, logs and the DIMM count are all 0.
    EXPECT_EQ(samplers[0]->GetDIMMThermalLogBit(0, 0, 0, 0), 0u);
    EXPECT_EQ(samplers[0]->GetDIMMThreshold(0, 0, 0, 0), 0u);
    EXPECT_EQ(samplers[0]->GetDIMMCount(), 0);
}

TEST_F(MemSamplerTest, BandwidthForAKnownTrafficLevel)
{
    StartMemory(Profile("server"));
    // Not programmed: the counters do not count.
    memory->SetTrafficLevel(0, 1.0);
    // Two samples a second apart: without SetupCounters the counts do not move.
    SampleBandwidth();
    machine->AdvanceMicroseconds(kSecond);
    SampleBandwidth();
    EXPECT_EQ(readings[0].totalReadBandwidth, 0.0);

    // SetupCounters must succeed on each socket.
    for (auto& sampler : samplers)
        EXPECT_TRUE(sampler->SetupCounters());
    memory->SetTrafficLevel(0, 0.5);
    memory->SetTrafficLevel(1, 0.25);
    SampleBandwidth();
    machine->AdvanceMicroseconds(kSecond);
    SampleBandwidth();

    // Half traffic: 10^8 read and 5 x 10^7 write transfers of 64 bytes per channel and second.
    for (const auto& channel : readings[0].channels) {
        // 10^8 transfers × 64 bytes each second is 6.4 × 10^9 bytes per second, reported as 6400
        // (units of 10^6 bytes); the writes give 3200. Indices 2 and 3 stay 0.
        EXPECT_NEAR(channel->bandwidth[0], 6400.0, 1e-6);
        EXPECT_NEAR(channel->bandwidth[1], 3200.0, 1e-6);
        EXPECT_EQ(channel->bandwidth[2], 0.0);
        EXPECT_EQ(channel->bandwidth[3], 0.0);
    }
    // Six channels on socket 0.
    EXPECT_NEAR(readings[0].totalReadBandwidth, 6 * 6400.0, 1e-6);
    EXPECT_NEAR(readings[0].totalWriteBandwidth, 6 * 3200.0, 1e-6);
    EXPECT_EQ(readings[0].totalXelmarReadBandwidth, 0.0);

    // Socket 1's controller 1 is absent: entries 0-2 are controller 0's channels, 3-5 untouched.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(readings[1].channels[i]->bandwidth[0], 3200.0, 1e-6) << i;
    // Controller 1's channels were never sampled, so their counter time stays 0.
    for (size_t i = 3; i < 6; ++i)
        EXPECT_EQ(readings[1].channels[i]->counters[0].curTime, 0u) << i;
    EXPECT_NEAR(readings[1].totalReadBandwidth, 3 * 3200.0, 1e-6);
    EXPECT_NEAR(readings[1].totalWriteBandwidth, 3 * 1600.0, 1e-6);

    // Across a carry from the low into the high half.
    memory->SetChannelCounter(0, 0, 0, 0, (1ull << 32) - 1000);
    SampleBandwidth();
    machine->AdvanceMicroseconds(kSecond);
    SampleBandwidth();
    const CounterReading& cell = readings[0].channels[0]->counters[0];
    EXPECT_LT(cell.prevCount, 1ull << 32);
    EXPECT_GE(cell.curCount, 1ull << 32);
    // The rate is unchanged across the carry, so the two halves were joined into one 64-bit count.
    EXPECT_NEAR(readings[0].channels[0]->bandwidth[0], 6400.0, 1e-6);
}

TEST_F(MemSamplerTest, AbsurdOrFailedCounterDeltasShowZero)
{
    StartMemory(Profile("server"));
    // A second model and sampler go through a FailingMSR, so reads can fail without touching the
    // fixture's samplers.
    FailingMSR driver(*msr);
    auto mem = CreateMEM(cpus[0].get(), uncores[0].get(), &driver);
    mem->Discover();
    MEMSampler sampler(cpus[0].get(), mem.get(), &driver);
    sampler.SetupCounters();
    memory->SetTrafficLevel(0, 0.5);
    MEMReadings r;
    // Six channels, matching the server's two controllers of three channels each.
    r.AddChannels(6);
    sampler.SampleBandwidth(r);
    machine->AdvanceMicroseconds(kSecond);
    sampler.SampleBandwidth(r);
    // The baseline before anything is disturbed.
    ASSERT_NEAR(r.channels[0]->bandwidth[0], 6400.0, 1e-6);

    struct Case {
        const char* what;
        std::function<void()> disturb;
    };
    const std::vector<Case> cases = {
        {"counter went backwards", [&] { memory->SetChannelCounter(0, 0, 0, 0, 5); }},
        {"counter jumped by 2^40", [&] { memory->SetChannelCounter(0, 0, 0, 0, 1ull << 40); }},
        {"high half read failed",
         [&] {
             // Controller 0, channel 0 only.
             driver.failPciRead = [](const PciAddress& a) { return a.device == 10 && a.function == 2 && a.offset == 0xA4; };
         }},
    };
    // Each case advances a second, disturbs only controller 0, channel 0, then samples, so only
    // channel 0 may show 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine->AdvanceMicroseconds(kSecond);
        c.disturb();
        sampler.SampleBandwidth(r);
        EXPECT_EQ(r.channels[0]->bandwidth[0], 0.0);
        EXPECT_NEAR(r.channels[1]->bandwidth[0], 6400.0, 1e-6) << "other channels unaffected";
        EXPECT_NEAR(r.totalReadBandwidth, 5 * 6400.0, 1e-6);
        // The failure predicate is cleared after every case, so the next case starts with working
        // reads.
        driver.failPciRead = {};
    }
    // After the failed read the next pass measures over both intervals.
    machine->AdvanceMicroseconds(kSecond);
    sampler.SampleBandwidth(r);
    EXPECT_NEAR(r.channels[0]->bandwidth[0], 6400.0, 1e-6);
}

TEST_F(MemSamplerTest, GenerationChecksAndTotalMemory)
{
    StartMemory(Profile("legacy-ep"));
    machine->SetRecordRequests(true);
    // On legacy-ep, SetupCounters reports success yet issues no request.
    EXPECT_TRUE(samplers[0]->SetupCounters());
    EXPECT_TRUE(machine->RecordedRequests().empty()) << "only the 0x50650 generation programs counters";
    EXPECT_FALSE(samplers[0]->IsMXBPlatform());

    const DoubleReading* total = samplers[0]->SampleTotalMemory();
    // Total memory in mebibytes: the byte count shifted right by 20.
    EXPECT_EQ(total->value, static_cast<double>(platform::ReadOsVersion().totalMemoryBytes >> 20));
    EXPECT_GT(total->value, 0.0);
    // The record's initial minimum.
    EXPECT_EQ(total->min, 1e11);
    StopMemory();

    struct Case {
        uint32_t signature;
        uint64_t platformId;
        bool mxb;
    };
    for (const Case& c : {Case{0x306E4, 7, true}, Case{0x306E4, 6, false}, Case{0x50654, 7, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.signature << " " << c.platformId);
        auto profile = Profile("legacy-ep");
        profile.signature = c.signature;
        StartMemory(std::move(profile));
        // The platform id goes in at bit 50 of register 0x17 on thread 0. It is set after the
        // sampler exists, so IsMXBPlatform reads it at call time. Of these cases, only signature
        // 0x306E4 with id 7 qualifies.
        machine->SetMsr(0, 0x17, c.platformId << 50);
        EXPECT_EQ(samplers[0]->IsMXBPlatform(), c.mxb);
        StopMemory();
    }
}

}  // namespace
