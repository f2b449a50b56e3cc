#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "IMSR.h"
#include "Readings.h"

class CPU;
class MEM;

// The memory readings of one socket: DRAM power, DIMM and buffer temperatures, channel
// bandwidth and the total memory, written into the caller's records or into the
// temperature groups of the memory-controller model. Indexes passed to the accessors must
// lie below the model's counts. One consumer at a time.
class MEMSampler {
public:
    // A channel faster than this (MB/s) is a failed or wrapped counter, not traffic.
    static constexpr double kMaxChannelBandwidth = 1'000'000.0;

    MEMSampler(CPU* cpu, MEM* mem, IMSR* msr);
    ~MEMSampler();
    MEMSampler(const MEMSampler&) = delete;
    MEMSampler& operator=(const MEMSampler&) = delete;

    // Programs the channel counters on the generation that has them; always true.
    bool SetupCounters();
    void ProgramChannelCounters();
    std::string GetErrorText() const { return m_errorText; }

    void SampleDRAMPower(CounterReading& cell);
    void SampleDIMMTemperatures(std::vector<int>& averages);
    void SampleMXBTemperatures();
    void SampleBandwidth(MEMReadings& readings);
    const DoubleReading* SampleTotalMemory();

    void UpdateDRAMPower(CounterReading& cell, uint64_t count);
    void UpdateBandwidth(CounterReading& cell, uint64_t raw);

    int GetMCCount() const;
    int GetChannelCount() const;
    int GetSlotCount() const;
    int GetDIMMCount() const;
    int GetMXBRowCount() const;
    int GetMXBColumnCount() const;
    bool IsMCPresent(int mc) const;
    bool IsDIMMPresent(int mc, int channel, int slot) const;
    bool IsDIMMProbed(int mc, int channel, int slot) const;
    IntReading* GetDIMMTemperature(int mc, int channel, int slot);
    bool IsMXBRowPresent(int row) const;
    int GetMXBRowMC(int row) const;
    int GetMXBColumnChannel(int row, int column) const;
    IntReading* GetMXBTemperature(int row, int column);
    uint32_t GetDIMMThreshold(int kind, int mc, int channel, int slot);
    // Bit 26, 27 or 28 of the DIMM's temperature register for kind 0, 1 or 2: 0 or 1.
    uint32_t GetDIMMThermalLogBit(int kind, int mc, int channel, int slot);
    void SetupDIMMThermal(int mc, int channel, int slot);
    bool IsMXBPlatform();

private:
    uint32_t Generation() const;

    std::string m_errorText;
    IMSR* m_msr = nullptr;
    CPU* m_cpu = nullptr;
    MEM* m_mem = nullptr;
    DoubleReading m_totalMemory{0, 1e11, 0};
};
