/*
 * Checks the simulated memory subsystem and graphics block attached to a SimMachine. Their
 * registers can be reached by configuration reads and writes, and also through a physical window
 * at kWindow whose address packs bus, device, function and offset; both paths must give the same
 * values. Clock steps taken with AdvanceMicroseconds move counters, DIMM temperatures and energy
 * according to the traffic level set for each socket. Every test builds a fresh machine.
 */
#include <gtest/gtest.h>

#include "platform/sim/GraphicsBlock.h"
#include "platform/sim/MemorySubsystem.h"
#include "platform/sim/Profiles.h"

namespace {

using platform::sim::GraphicsBlock;
using platform::sim::MemorySubsystem;
using platform::sim::SimMachine;

// One second in the microseconds that AdvanceMicroseconds takes.
constexpr uint64_t kSecond = 1'000'000;
constexpr uint64_t kWindow = 0x80000000;
constexpr uint32_t kBus = 0x3A;  // socket 0's memory controllers

std::shared_ptr<SimMachine> Machine(const std::string& name)
{
    return std::make_shared<SimMachine>(*platform::sim::FindProfile(name));
}

// Bus starts at bit 20, device at 15, function at 12 and offset at 0. For example, bus 0x3A,
// device 10, function 2, offset 0x150 gives 0x83A52150.
uint64_t WindowAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset)
{
    return kWindow | (bus << 20) | (device << 15) | (function << 12) | offset;
}

class MemorySubsystemTest : public ::testing::Test {
protected:
    std::shared_ptr<SimMachine> m = Machine("server");
    std::shared_ptr<MemorySubsystem> memory = MemorySubsystem::Of(*m);

    uint32_t ThroughWindow(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset)
    {
        uint64_t value = 0;
        EXPECT_TRUE(m->ExecuteReadPhysical(WindowAddress(bus, device, function, offset), 4, value));
        return static_cast<uint32_t>(value);
    }
    // Counter n of socket 0, controller 0, channel 0 as two configuration reads.
    uint64_t Counter(int n)
    {
        // Counter n has its low dword at 0xA0 + 8n and its high dword 4 bytes above; counter 1
        // uses 0xA8 and 0xAC.
        const auto low = 0xA0u + 8u * static_cast<uint32_t>(n);
        return (static_cast<uint64_t>(m->ExecuteReadPci(kBus, 10, 2, low + 4)) << 32) | m->ExecuteReadPci(kBus, 10, 2, low);
    }
    void Control(uint32_t offset, uint32_t value) { m->ExecuteWritePci(kBus, 10, 2, offset, value); }
};

TEST_F(MemorySubsystemTest, OneConfigurationSpaceThroughRequestsAndTheWindow)
{
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->Bus(0), kBus);
    EXPECT_EQ(memory->Bus(1), 0xAEu);
    struct Register {
        uint32_t device, function, offset, expected;
    };
    // Presence of a populated and an empty slot, a temperature, thresholds, an absent function.
    for (const Register& r : {Register{10, 0, 0x80, 0x8000}, Register{10, 0, 0x88, 0}, Register{12, 6, 0x150, 33},
                              Register{11, 2, 0x124, 0x50463C}, Register{14, 0, 0, 0xFFFFFFFF}}) {
        EXPECT_EQ(m->ExecuteReadPci(kBus, r.device, r.function, r.offset), r.expected) << r.device << "." << r.function;
        EXPECT_EQ(ThroughWindow(kBus, r.device, r.function, r.offset), r.expected);
    }
    // Socket 1 has no DIMM behind controller 1.
    EXPECT_EQ(m->ExecuteReadPci(0xAE, 12, 0, 0x80), 0u);
    EXPECT_EQ(m->ExecuteReadPci(0xAE, 12, 2, 0x150), 0u);
}

TEST_F(MemorySubsystemTest, TemperatureByteIsReadOnlyAndLogBitsClearByWritingOne)
{
    const uint64_t address = WindowAddress(kBus, 13, 2, 0x150);  // controller 1, channel 2, slot 0: 34 C idle
    // Writing 0xFF over the temperature byte leaves 34 in place.
    EXPECT_TRUE(m->ExecuteWritePhysical(address, 4, 0x000000FF));
    EXPECT_EQ(ThroughWindow(kBus, 13, 2, 0x150), 34u);

    // After 60 s at full traffic on socket 0 the slot reaches 74, and bits 26 and 27 are set above
    // it.
    memory->SetTrafficLevel(0, 1.0);
    m->AdvanceMicroseconds(60 * kSecond);
    EXPECT_EQ(ThroughWindow(kBus, 13, 2, 0x150), (3u << 26) | 74u) << "low and middle thresholds reached";
    EXPECT_EQ(memory->DimmTemperature(0, 1, 2, 0), 74u);

    // Writing 1 to bit 26 clears only that log, so the top byte keeps bit 27, which is 2 << 2.
    m->ExecuteWritePci(kBus, 13, 2, 0x150, 1u << 26);
    EXPECT_EQ(m->ExecuteReadPci(kBus, 13, 2, 0x150) >> 24, 2u << 2) << "only the low log cleared";
    // Logs come back while the temperature stays above the threshold.
    m->AdvanceMicroseconds(1);
    EXPECT_EQ(m->ExecuteReadPci(kBus, 13, 2, 0x150) >> 26, 3u);
}

TEST_F(MemorySubsystemTest, CountersObeyTheirControls)
{
    memory->SetTrafficLevel(0, 0.5);  // 10^8 reads and 5 x 10^7 writes per second and channel
    m->AdvanceMicroseconds(kSecond);
    // Counters do not count until their control enables them.
    EXPECT_EQ(Counter(0), 0u) << "not enabled";

    Control(0xD8, 0x400304);  // reads
    Control(0xDC, 0x400C04);  // writes
    Control(0xE0, 0x400F04);  // both
    Control(0xE4, 0x0000E7);  // persistent-memory writes, and not enabled
    m->AdvanceMicroseconds(kSecond);
    // At half traffic one second gives 10^8 reads and 5 x 10^7 writes, 1.5 x 10^8 for both, and
    // nothing for the disabled fourth counter.
    EXPECT_EQ(Counter(0), 100'000'000u);
    EXPECT_EQ(Counter(1), 50'000'000u);
    EXPECT_EQ(Counter(2), 150'000'000u);
    EXPECT_EQ(Counter(3), 0u);
    EXPECT_EQ(m->ExecuteReadPci(kBus, 10, 2, 0xD8), 0x400304u);

    Control(0xF4, 0x30100);  // freeze
    m->AdvanceMicroseconds(kSecond);
    EXPECT_EQ(Counter(0), 100'000'000u);
    Control(0xF4, 0x30102);  // reset the counters, still frozen
    EXPECT_EQ(Counter(0), 0u);
    EXPECT_EQ(m->ExecuteReadPci(kBus, 10, 2, 0xF4), 0x30100u) << "the reset bit reads back clear";
    // Clearing the freeze resumes counting: half a second adds 5 x 10^7 reads to the reset count.
    Control(0xF4, 0x30000);
    m->AdvanceMicroseconds(kSecond / 2);
    EXPECT_EQ(Counter(0), 50'000'000u);

    // The counters are 48 bits wide.
    memory->SetChannelCounter(0, 0, 0, 0, (1ull << 48) - 10);
    m->AdvanceMicroseconds(1);
    EXPECT_EQ(Counter(0), 90u);

    // Resetting the controls disables the counter, so it holds 90 through the next second.
    Control(0xF4, 0x30001);  // reset the controls
    EXPECT_EQ(m->ExecuteReadPci(kBus, 10, 2, 0xD8), 0u);
    m->AdvanceMicroseconds(kSecond);
    EXPECT_EQ(Counter(0), 90u);

    // A channel without DIMMs has no traffic.
    m->ExecuteWritePci(0xAE, 12, 2, 0xD8, 0x400304);
    memory->SetTrafficLevel(1, 1.0);
    m->AdvanceMicroseconds(kSecond);
    EXPECT_EQ(m->ExecuteReadPci(0xAE, 12, 2, 0xA0), 0u);
}

TEST_F(MemorySubsystemTest, DramEnergyCountsWattsAndWrapsAt32Bits)
{
    memory->SetTrafficLevel(1, 1.0);  // 40 W in 2^-16 J units
    m->AdvanceMicroseconds(1700 * kSecond);
    uint64_t socket0 = 0, socket1 = 0;
    ASSERT_TRUE(m->ExecuteReadMsr(0, MemorySubsystem::kMsrDramEnergy, socket0));
    // Logical processor 56 is the first one on socket 1.
    ASSERT_TRUE(m->ExecuteReadMsr(56, MemorySubsystem::kMsrDramEnergy, socket1));
    // Socket 0 has no traffic and counts 8 W. Socket 1 at 40 W for 1700 s reaches 4,456,448,000,
    // which exceeds 2^32 and wraps to 161,480,704.
    EXPECT_EQ(socket0, 1700ull * 8 * 65536);
    EXPECT_EQ(socket1, (1700ull * 40 * 65536) & 0xFFFFFFFF);
    // The energy counter cannot be written.
    EXPECT_FALSE(m->ExecuteWriteMsr(0, MemorySubsystem::kMsrDramEnergy, 0));
}

TEST(GraphicsBlockTest, BaseRegisterBlockAndEnergy)
{
    auto m = Machine("desktop-gfx");
    auto block = GraphicsBlock::Of(*m);
    ASSERT_TRUE(block);
    // The register holds the block base with bit 0 set, and the base used below is that value with
    // bit 0 cleared.
    EXPECT_EQ(m->ExecuteReadPci(0, 0, 0, 0x48), 0xFED10001u);
    const uint64_t base = 0xFED10000;

    block->SetLoad(0.5);
    uint64_t value = 0;
    ASSERT_TRUE(m->ExecuteReadPhysical(base + GraphicsBlock::kFrequencyOffset, 4, value));
    EXPECT_EQ(value, (42u << 8) | 0xC5u);  // halfway: 42 steps, 0xC5 (0xC5 = round of 197)
    // A one-byte read at offset + 1 returns the second byte of the frequency register, 42.
    ASSERT_TRUE(m->ExecuteReadPhysical(base + GraphicsBlock::kFrequencyOffset + 1, 1, value));
    EXPECT_EQ(value, 42u);
    ASSERT_TRUE(m->ExecuteReadPhysical(base + GraphicsBlock::kTemperatureOffset, 4, value));
    EXPECT_EQ(value, 38u);
    // An offset that the block does not define reads 0.
    ASSERT_TRUE(m->ExecuteReadPhysical(base + 0x10, 4, value));
    EXPECT_EQ(value, 0u);

    m->AdvanceMicroseconds(kSecond);
    ASSERT_TRUE(m->ExecuteReadMsr(0, GraphicsBlock::kMsrEnergy, value));
    // One second at half load gives 7.75 J, counted in units of 1/16384 J.
    EXPECT_EQ(value, static_cast<uint64_t>(7.75 * 16384));
    EXPECT_FALSE(m->ExecuteWriteMsr(0, GraphicsBlock::kMsrEnergy, 0));

    // Only the graphics part has the block and its energy counter.
    EXPECT_FALSE(GraphicsBlock::Of(*Machine("server")));
    EXPECT_FALSE(Machine("server")->HasMsr(GraphicsBlock::kMsrEnergy));
}

}  // namespace
