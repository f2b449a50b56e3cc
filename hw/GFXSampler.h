#pragma once
#include <cstdint>

#include "IMSR.h"
#include "LowHigh.h"
#include "Readings.h"

class CPU;

// The integrated graphics of the socket that has it: frequency, temperature and voltage
// from the memory controller hub's register block, power from the graphics energy
// counter. With no register block (base 0: not read, disabled, or a generation without
// one) the block readings are 0 and nothing is read. The power's previous sample lives in the
// consumer's cell, so consumers at different intervals do not shorten each other's interval.
class GFXSampler {
public:
    GFXSampler(CPU* cpu, IMSR* msr);
    GFXSampler(const GFXSampler&) = delete;
    GFXSampler& operator=(const GFXSampler&) = delete;

    // Sets the block base from PCI configuration {0, 0, 0, 0x48}.
    void ReadMCHBAR();
    uint32_t ReadTemperature();  // degrees C
    double ReadFrequency();      // MHz
    double ReadVoltage();        // V
    // Reads the energy counter into the consumer's cell; W.
    double SamplePower(CounterReading& cell);
    void UpdatePower(CounterReading& cell, uint64_t count);

    uint64_t GetMCHBAR() const { return m_mchbar.Value(); }

private:
    uint32_t Generation() const;
    // 0 without a block.
    uint32_t ReadBlock(uint32_t offset);

    CPU* m_cpu = nullptr;
    IMSR* m_msr = nullptr;
    LowHigh m_mchbar;
};
