/*
 * Tests GFXSampler against a simulated graphics block on chosen machine profiles. The sampler
 * finds the block base in PCI 0:0:0 at offset 0x48, and its frequency, voltage and temperature
 * readings follow the load set on the block. Power comes from energy counts divided by the time
 * between samples, and implausible values are shown as 0. The PhysicalReads helper lists the
 * addresses of recorded 4-byte physical reads, in request order. Without a usable block every
 * reading is 0 and no physical read reaches a low address.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hw/GFXSampler.h"
#include "platform/DriverRequests.h"
#include "platform/sim/GraphicsBlock.h"
#include "support/FailingMSR.h"
#include "support/ModelFixture.h"

namespace {

using platform::sim::GraphicsBlock;

// Microseconds per second, the unit AdvanceMicroseconds takes.
constexpr uint64_t kSecond = 1'000'000;
constexpr uint64_t kBlockBase = 0xFED10000;

class GFXSamplerTest : public ModelFixture {
protected:
    std::unique_ptr<GFXSampler> gfx;
    std::shared_ptr<GraphicsBlock> block;

    void StartGraphics(platform::sim::MachineProfile profile)
    {
        Start(std::move(profile));
        CreateModels();
        gfx = std::make_unique<GFXSampler>(cpus[0].get(), msr.get());
        block = GraphicsBlock::Of(*machine);
    }
    void StopGraphics()
    {
        gfx.reset();
        Stop();
    }
    std::vector<uint64_t> PhysicalReads() const
    {
        std::vector<uint64_t> out;
        for (const auto& r : machine->RecordedRequests()) {
            // Only 4-byte physical reads are kept; their first 8 input bytes hold the
            // little-endian address.
            if (r.code != platform::driver::PhysicalCode(4, false))
                continue;
            uint64_t address = 0;
            std::memcpy(&address, r.input.data(), 8);
            out.push_back(address);
        }
        return out;
    }
};

TEST_F(GFXSamplerTest, ReadingsFollowTheGraphicsLoad)
{
    StartGraphics(Profile("desktop-gfx"));
    EXPECT_TRUE(cpus[0]->HasGraphics());
    EXPECT_EQ(gfx->GetMCHBAR(), kBlockBase);
    // No load: 18 steps of 16.666 MHz, 0x9A / 256 V, ambient temperature.
    EXPECT_DOUBLE_EQ(gfx->ReadFrequency(), 18 * 16.666);
    EXPECT_DOUBLE_EQ(gfx->ReadVoltage(), 0x9A / 256.0);
    EXPECT_EQ(gfx->ReadTemperature(), 38u);

    block->SetLoad(1.0);
    // Full load raises the frequency to 66 steps.
    EXPECT_DOUBLE_EQ(gfx->ReadFrequency(), 66 * 16.666);
    EXPECT_DOUBLE_EQ(gfx->ReadVoltage(), 0.9375);
    // After 60 seconds at full load the temperature has climbed from 38 to 78.
    machine->AdvanceMicroseconds(60 * kSecond);
    EXPECT_EQ(gfx->ReadTemperature(), 78u);
    EXPECT_EQ(gfx->ReadTemperature(), block->Temperature());

    machine->SetRecordRequests(true);
    gfx->ReadFrequency();
    gfx->ReadTemperature();
    // One 4-byte read for each reading: frequency at base + 0x5948, temperature at base + 0x5980.
    EXPECT_EQ(PhysicalReads(), (std::vector<uint64_t>{kBlockBase + 0x5948, kBlockBase + 0x5980}));
}

TEST_F(GFXSamplerTest, PowerFromTheEnergyCounterWithinItsBounds)
{
    StartGraphics(Profile("desktop-gfx"));
    block->SetLoad(0.5);
    // Watts are energy over the time between samples, whatever that time is.
    CounterReading energy;
    for (uint64_t interval : {kSecond / 2, kSecond, 2 * kSecond}) {
        // The first call primes the counter, and the next one returns watts for the interval since
        // then.
        gfx->SamplePower(energy);
        machine->AdvanceMicroseconds(interval);
        EXPECT_NEAR(gfx->SamplePower(energy), 7.75, 1e-9) << interval;  // 0.5 W idle + half of the 14.5 W range
    }
    EXPECT_EQ(gfx->SamplePower(energy), 0.0) << "an unchanged count gives 0";

    struct Case {
        double watts;
        double shown;
    };
    // Counts in the unit of the energy divisor, over one second.
    for (const Case& c : {Case{12.5, 12.5}, Case{500, 0}, Case{600, 0}, Case{499.5, 499.5}}) {
        for (uint64_t interval : {kSecond / 2, 2 * kSecond}) {
            CounterReading cell;
            gfx->UpdatePower(cell, 1000);
            machine->AdvanceMicroseconds(interval);
            const double joules = c.watts * static_cast<double>(interval) / kSecond;
            gfx->UpdatePower(cell, 1000 + static_cast<uint64_t>(joules * cpus[0]->m_energyDivisor));
            EXPECT_NEAR(cell.value, c.shown, 1e-9) << c.watts << " W over " << interval << " us";
        }
    }
    CounterReading wrapped;
    gfx->UpdatePower(wrapped, 0xFFFFFF00);
    machine->AdvanceMicroseconds(kSecond);
    // The count falls from 0xFFFFFF00 to 0x100, and the reading shows 0 W.
    gfx->UpdatePower(wrapped, 0x100);
    EXPECT_EQ(wrapped.value, 0.0);
}

TEST_F(GFXSamplerTest, BlockBaseKeepsBits31To15OfItsRegister)
{
    auto profile = Profile("desktop-gfx");
    Start(std::move(profile));
    machine->SetPciDword(0, 0, 0, 0x48, 0xFED17FFF);
    CreateModels();
    // Clearing the low 15 bits of 0xFED17FFF leaves 0xFED10000.
    EXPECT_EQ(GFXSampler(cpus[0].get(), msr.get()).GetMCHBAR(), 0xFED10000u);
    Stop();

    // Generation 0x306D0 keeps its registers at the block's base.
    profile = Profile("desktop-gfx");
    profile.signature = 0x306D3;
    StartGraphics(std::move(profile));
    machine->SetRecordRequests(true);
    gfx->ReadTemperature();
    gfx->ReadVoltage();
    EXPECT_EQ(PhysicalReads(), (std::vector<uint64_t>{kBlockBase, kBlockBase}));
}

TEST_F(GFXSamplerTest, NoBlockGivesZeroReadingsAndNoLowReads)
{
    struct Case {
        const char* what;
        const char* profile;
        uint32_t baseRegister;  // 0: as the profile has it
        bool failConfigRead;
    };
    // A baseRegister of 0xFED10000 has bit 0 clear, and 0x00000001 keeps only bit 0, so its base
    // is 0; the server profile has no graphics registers.
    const std::vector<Case> cases = {
        {"block disabled", "desktop-gfx", 0xFED10000, false},
        {"register reads 0", "desktop-gfx", 0x00000001, false},
        {"register read fails", "desktop-gfx", 0, true},
        {"generation without graphics registers", "server", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.profile);
        if (c.baseRegister)
            machine->SetPciDword(0, 0, 0, 0x48, c.baseRegister);
        CreateModels();
        FailingMSR driver(*msr);
        // Only the read of the base register at offset 0x48 fails, and only in the case that asks
        // for it.
        driver.failPciRead = [&c](const PciAddress& a) { return c.failConfigRead && a.offset == 0x48; };
        GFXSampler sampler(cpus[0].get(), &driver);
        EXPECT_EQ(sampler.GetMCHBAR(), 0u);
        EXPECT_EQ(sampler.ReadTemperature(), 0u);
        EXPECT_EQ(sampler.ReadFrequency(), 0.0);
        EXPECT_EQ(sampler.ReadVoltage(), 0.0);
        // No physical read reaches a low address, which is where reads from a base of 0 would
        // land.
        EXPECT_EQ(machine->LowPhysicalReads(), 0u);
        Stop();
    }

    // A failed energy read is a count of 0: the first pass is tiny, then 0 W.
    StartGraphics(Profile("desktop-gfx"));
    FailingMSR driver(*msr);
    // With every MSR read failing, both energy counts are 0, so the second sample shows no power.
    driver.failMsrReads = true;
    GFXSampler sampler(cpus[0].get(), &driver);
    CounterReading energy;
    sampler.SamplePower(energy);
    machine->AdvanceMicroseconds(kSecond);
    EXPECT_EQ(sampler.SamplePower(energy), 0.0);
}

}  // namespace
