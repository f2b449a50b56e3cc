/*
 * Reads integrated-graphics temperature, frequency and voltage from a register block whose base
 * comes from PCI configuration, and power from an energy counter MSR. The constructor reads the
 * base once. Every block read then goes through ReadBlock, which yields 0 while the base is 0.
 * Power becomes watts through the consumer's own counter cell.
 */
#include "GFXSampler.h"

#include "CPU.h"
#include "MachineHelpers.h"
#include "platform/RegisterAddresses.h"

namespace {
constexpr uint32_t kBlockEnable = 0x1;
constexpr uint32_t kBlockBaseMask = ~0x7FFFu;
constexpr double kFrequencyStepMHz = 16.666;
constexpr double kVoltageStep = 0.00390625;
constexpr double kMaxGraphicsPower = 500.0;

}  // namespace

GFXSampler::GFXSampler(CPU* cpu, IMSR* msr) : m_cpu(cpu), m_msr(msr)
{
    ReadMCHBAR();
}

uint32_t GFXSampler::Generation() const
{
    // Clearing the low four bits lets signatures that differ only there compare equal to one
    // generation value.
    return m_cpu->m_signature & ~0xFu;
}

void GFXSampler::ReadMCHBAR()
{
    m_mchbar = {};
    const uint32_t g = Generation();
    if (g != 0x306D0 && g != 0x406E0)
        return;
    uint32_t value = 0;
    m_msr->ReadPCIConfig(0, {0, 0, 0, gfxregs::kBlockBaseRegister}, value);
    // A disabled block decodes nothing at its address.
    if (!(value & kBlockEnable))
        return;
    // The mask keeps bits 15 and up, so the enable bit never becomes part of the base; e.g.
    // 0xFED10001 gives 0xFED10000.
    m_mchbar.low = value & kBlockBaseMask;
}

uint32_t GFXSampler::ReadBlock(uint32_t offset)
{
    // Without a base the offsets would be physical addresses near 0.
    if (m_mchbar.Value() == 0)
        return 0;
    if (Generation() != 0x406E0)
        offset = 0;
    uint64_t buffer = 0;
    m_msr->ReadMMCFG(m_mchbar, 0, 0, 0, offset, 4, buffer);
    return static_cast<uint32_t>(buffer);
}

uint32_t GFXSampler::ReadTemperature()
{
    return ReadBlock(gfxregs::kTemperatureOffset) & 0xFF;
}

double GFXSampler::ReadFrequency()
{
    return static_cast<double>((ReadBlock(gfxregs::kFrequencyOffset) >> 8) & 0x1FF) * kFrequencyStepMHz;
}

double GFXSampler::ReadVoltage()
{
    return static_cast<double>(ReadBlock(gfxregs::kFrequencyOffset) & 0xFF) * kVoltageStep;
}

double GFXSampler::SamplePower(CounterReading& cell)
{
    uint64_t count = 0;
    m_msr->ReadMSR(m_cpu->GetLogicalProcessor(0), msr::kPP1Energy, count);
    UpdatePower(cell, count & 0xFFFFFFFFu);
    return cell.value;
}

void GFXSampler::UpdatePower(CounterReading& cell, uint64_t count)
{
    UpdateCounter(cell, count, GetMicroseconds(), DeltaForm::Strict);
    const double watts = RatePerSecond(cell) / m_cpu->m_energyDivisor;
    // A rate at or above 500 W, or at or below zero, is reported as 0 instead of as a reading.
    cell.value = (watts >= kMaxGraphicsPower || watts <= 0) ? 0 : watts;
}
