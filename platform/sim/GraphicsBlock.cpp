/*
 * Simulates an integrated graphics block inside a SimMachine. Install publishes it as a PCI base
 * register, a register block, an energy MSR and a ticker. All of these share one GraphicsBlock
 * through captured shared pointers, and every access goes through its mutex. SetLoad sets the
 * level that Advance turns into energy and temperature on each clock tick. Register reads turn the
 * same level into frequency and voltage.
 */
#include "GraphicsBlock.h"

#include <algorithm>
#include <cmath>

#include "SeedStep.h"
#include "UncoreSeeds.h"
#include "../RegisterAddresses.h"

namespace platform::sim {

namespace {
constexpr uint32_t kHostBridgeId = 0x5910;

uint32_t Between(uint32_t from, uint32_t to, double load)
{
    // Linear interpolation between the two endpoints: from 18 to 66 at load 0.5 gives 42.
    return static_cast<uint32_t>(std::lround(from + load * (static_cast<double>(to) - from)));
}

}  // namespace

GraphicsBlock::GraphicsBlock(const GraphicsSeeds& seeds, double energyUnitsPerJoule)
    : m_seeds(seeds), m_unitsPerJoule(energyUnitsPerJoule), m_celsius(seeds.ambientCelsius)
{
}

std::shared_ptr<GraphicsBlock> GraphicsBlock::Install(SimMachine& machine, const GraphicsSeeds& seeds)
{
    // Bits 12:8 of the RAPL unit register give an exponent, so the value 14 means 2^14 = 16384
    // counter units per joule. Without that register one unit is one joule.
    const double units = machine.HasMsr(msr::kRaplUnit)
                             ? std::ldexp(1.0, static_cast<int>((machine.GetMsr(0, msr::kRaplUnit) >> 8) & 0x1F))
                             : 1.0;
    auto block = std::make_shared<GraphicsBlock>(seeds, units);

    // The host bridge function is added only when it is absent, so an existing one keeps its
    // identity.
    if (!machine.HasPciFunction(0, 0, 0))
        machine.AddPciFunction(0, 0, 0, (kHostBridgeId << 16) | kSimPciVendor);
    // The low dword holds the base with the enable flag in bit 0, and the next dword holds the
    // high 32 bits.
    machine.SetPciDword(0, 0, 0, gfxregs::kBlockBaseRegister,
                        static_cast<uint32_t>(seeds.blockBase) | (seeds.blockEnabled ? 1u : 0u));
    machine.SetPciDword(0, 0, 0, gfxregs::kBlockBaseRegister + 4, static_cast<uint32_t>(seeds.blockBase >> 32));
    machine.AddRegisterBlock(seeds.blockBase, kBlockSize, [block](SimMachine&, uint64_t offset, int width) {
        // Assembled byte by byte so that any width and alignment sees the same registers.
        uint64_t value = 0;
        // A 2-byte read at 0x5949 takes bytes 1 and 2 of the dword at 0x5948.
        for (int i = 0; i < width; ++i) {
            const uint64_t at = offset + static_cast<uint64_t>(i);
            const uint32_t dword = block->ReadDword(static_cast<uint32_t>(at & ~3ull));
            value |= static_cast<uint64_t>((dword >> (8 * (at & 3))) & 0xFF) << (8 * i);
        }
        return value;
    });

    if (!machine.HasMsr(kMsrEnergy))
        machine.DefineMsr(kMsrEnergy, RegisterScope::Package, 0, 0);
    machine.SetMsrHooks(
        kMsrEnergy,
        [block](SimMachine&, int, uint64_t& value) {
            value = block->Energy();
            return true;
        },
        [](SimMachine&, int, uint64_t) { return false; });  // a status register: writes fault
    machine.AddTicker([block](SimMachine&, uint64_t elapsedUs) { block->Advance(elapsedUs); });
    machine.Attach(kAttachmentKey, block);
    return block;
}

std::shared_ptr<GraphicsBlock> GraphicsBlock::Of(const SimMachine& machine)
{
    return machine.Attached<GraphicsBlock>(kAttachmentKey);
}

void GraphicsBlock::SetLoad(double load)
{
    std::lock_guard lock(m_mutex);
    m_load = std::clamp(load, 0.0, 1.0);
}

double GraphicsBlock::Load() const
{
    std::lock_guard lock(m_mutex);
    return m_load;
}

uint32_t GraphicsBlock::FrequencyRegister() const
{
    std::lock_guard lock(m_mutex);
    // The frequency is masked to 9 bits and the voltage to 8 bits, matching the register fields.
    const uint32_t steps = Between(m_seeds.idleFrequencySteps, m_seeds.fullFrequencySteps, m_load) & 0x1FF;
    const uint32_t volts = Between(m_seeds.idleVoltageSteps, m_seeds.fullVoltageSteps, m_load) & 0xFF;
    return (steps << 8) | volts;
}

uint32_t GraphicsBlock::Temperature() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(std::lround(std::clamp(m_celsius, 0.0, 255.0)));
}

uint32_t GraphicsBlock::Energy() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(m_energy);
}

uint32_t GraphicsBlock::ReadDword(uint32_t offset) const
{
    switch (offset) {
    case kFrequencyOffset: return FrequencyRegister();
    case kTemperatureOffset: return Temperature();
    default: return 0;
    }
}

// At 0.5 W over 10 ms with 16384 units per joule, 81.92 units are produced. 81 are added to the
// counter, which wraps at 32 bits, and 0.92 is carried to the next tick. The temperature closes 1
// − e^(−t/τ) of the gap to its target, about 0.5% per 10 ms when τ is 2 s.
void GraphicsBlock::Advance(uint64_t elapsedUs)
{
    std::lock_guard lock(m_mutex);
    const double seconds = static_cast<double>(elapsedUs) / 1e6;
    const double watts = m_seeds.idleWatts + m_load * (m_seeds.fullWatts - m_seeds.idleWatts);
    m_pendingEnergy += watts * seconds * m_unitsPerJoule;
    const double whole = std::floor(m_pendingEnergy);
    m_pendingEnergy -= whole;
    m_energy = (m_energy + static_cast<uint64_t>(whole)) & 0xFFFFFFFFull;
    const double target = m_seeds.ambientCelsius + m_load * m_seeds.riseCelsius;
    m_celsius += (target - m_celsius) * (1 - std::exp(-seconds / m_seeds.timeConstantSeconds));
}

MachineProfile WithGraphicsBlock(MachineProfile profile, GraphicsSeeds seeds)
{
    // Installation runs as a seed step of the profile, after the profile's own seed.
    return WithSeedStep(std::move(profile), [seeds = std::move(seeds)](SimMachine& m) { GraphicsBlock::Install(m, seeds); });
}

}  // namespace platform::sim
