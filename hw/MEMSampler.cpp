/*
 * Turns the MEM model's registers into readings for one socket: counter samples go through
 * UpdateCounter and are scaled into watts or MB/s, temperatures land in the model's own IntReading
 * fields, and the queries index the model's tables directly. On the server generation
 * SetupCounters must run before SampleBandwidth so the channel counters count the four traffic
 * events.
 */
#include "MEMSampler.h"

#include <cmath>

#include "CPU.h"
#include "MEM.h"
#include "MachineHelpers.h"
#include "platform/posix/OsVersion.h"

namespace {

// Only this masked signature gets its channel counters programmed by SetupCounters.
constexpr uint32_t kServerGeneration = 0x50650;
// Watts above this, or below zero, keep the previous DRAM power reading.
constexpr double kMaxDRAMPower = 1000.0;
constexpr int kThermalLogFirstBit = 26;

// Unchecked operator[] with the int index cast to size_t; callers keep the index below the table's
// size.
template <class Table>
auto& Entry(Table& table, int index)
{
    return table[static_cast<size_t>(index)];
}

}  // namespace

MEMSampler::MEMSampler(CPU* cpu, MEM* mem, IMSR* msr) : m_msr(msr), m_cpu(cpu), m_mem(mem) {}

MEMSampler::~MEMSampler() = default;

uint32_t MEMSampler::Generation() const
{
    return m_cpu->m_signature & ~0xFu;
}

bool MEMSampler::SetupCounters()
{
    if (Generation() == kServerGeneration)
        ProgramChannelCounters();
    return true;
}

void MEMSampler::ProgramChannelCounters()
{
    for (int mc = 0; mc < m_mem->m_mcCount; ++mc)
        for (int channel = 0; channel < m_mem->m_channelCount; ++channel)
            m_mem->ProgramChannelCounters(mc, channel);
}

// ---------------- sampling ----------------

void MEMSampler::SampleDRAMPower(CounterReading& cell)
{
    if (!m_mem->HasDRAMEnergy())
        return;
    // The raw energy count comes back as a double and is cast to an unsigned 64-bit count for the
    // delta.
    UpdateDRAMPower(cell, static_cast<uint64_t>(m_mem->ReadDRAMEnergy()));
}

void MEMSampler::UpdateDRAMPower(CounterReading& cell, uint64_t count)
{
    const double previous = cell.value;
    UpdateCounter(cell, count, GetMicroseconds(), DeltaForm::Strict);
    // Example: 131072 counts over 1,000,000 microseconds give 131072 per second; with a divisor of
    // 65536 that is 2 W. Zero elapsed time gives an infinite rate, rejected below.
    const double watts = RatePerSecond(cell) / m_cpu->m_dramEnergyDivisor;
    // An unchanged or wrapped count reads as a huge delta and keeps the last reading.
    cell.value = (watts > kMaxDRAMPower || watts < 0) ? previous : watts;
}

void MEMSampler::SampleDIMMTemperatures(std::vector<int>& averages)
{
    if (!m_mem->HasDIMMDetail())
        return;
    // The bound on the vector's size keeps writes inside averages, which holds four entries by
    // default.
    for (int mc = 0; mc < m_mem->m_mcCount && mc < static_cast<int>(averages.size()); ++mc) {
        uint32_t sum = 0;
        uint32_t tally = 0;
        MCInfo& info = Entry(m_mem->m_mcTable, mc);
        // An absent controller skips the reads and reports an average of 0.
        if (info.present) {
            for (ChannelInfo& channel : info.channelTable) {
                for (DIMMInfo& dimm : channel.dimmTable) {
                    if (!dimm.present)
                        continue;
                    // Reads by the channel's stored index and the DIMM's slot, and keeps the value
                    // in the model so GetDIMMTemperature returns it.
                    const uint32_t t = m_mem->ReadDIMMTemperature(mc, channel.index, dimm.slot);
                    dimm.temperature.value = t;
                    sum += t;
                    ++tally;
                }
            }
        }
        // The sum test also guards the division when no DIMM is present and tally is 0. Integer
        // division truncates, so 40 and 41 degrees average 40.
        Entry(averages, mc) = static_cast<int>(sum > 0 ? sum / tally : 0);
    }
}

void MEMSampler::SampleMXBTemperatures()
{
    if (!m_mem->HasDIMMDetail())
        return;
    for (MXBRow& row : m_mem->m_mxbTable) {
        if (!row.present)
            continue;
        for (MXBColumn& column : row.columnTable)
            column.temperature.value = m_mem->ReadMXBTemperature(row.index, column.column);
    }
}

void MEMSampler::SampleBandwidth(MEMReadings& readings)
{
    // Totals restart at zero each pass and sum only the channels read in it.
    readings.totalReadBandwidth = 0;
    readings.totalWriteBandwidth = 0;
    readings.totalXelmarReadBandwidth = 0;
    readings.totalXelmarWriteBandwidth = 0;
    // i counts channels across present controllers in order, matching the entries
    // MakeSocketReadings creates; at() throws std::out_of_range if there are fewer.
    size_t i = 0;
    for (const MCInfo& mc : m_mem->m_mcTable) {
        if (!mc.present)
            continue;
        for (int c = 0; c < m_mem->m_channelCount; ++c, ++i) {
            ChannelReadings& h = *readings.channels.at(i);
            for (int n = 0; n < 4; ++n) {
                CounterReading& cell = h.counters[static_cast<size_t>(n)];
                uint64_t raw = 0;
                if (m_mem->ReadChannelCounter(mc.index, c, n, raw))
                    UpdateBandwidth(cell, raw);
                else
                    cell.value = 0;  // nothing measured; the next good read spans both intervals
                h.bandwidth[static_cast<size_t>(n)] = cell.value;
            }
            readings.totalReadBandwidth += h.bandwidth[0];
            readings.totalWriteBandwidth += h.bandwidth[1];
            readings.totalXelmarReadBandwidth += h.bandwidth[2];
            readings.totalXelmarWriteBandwidth += h.bandwidth[3];
        }
    }
}

void MEMSampler::UpdateBandwidth(CounterReading& cell, uint64_t raw)
{
    // Example: 1,000,000 transfers over 1,000,000 microseconds give 1e6 * 64 / 1000 = 64000,
    // divided by 1000 milliseconds: 64 MB/s.
    const double d = UpdateCounter(cell, raw, GetMicroseconds(), DeltaForm::Standard);
    const auto e = static_cast<double>(cell.curTime - cell.prevTime);
    // An equal count returns 0 before dividing, so no traffic over zero elapsed time never yields
    // NaN.
    if (d == 0) {
        cell.value = 0;
        return;
    }
    // 64-byte transfers as megabytes (10^6 bytes) per second.
    const double mbps = d * 64 / 1000 / (e / 1000);
    // A failed read or a counter that went backwards gives a delta near 2^64.
    cell.value = (std::isfinite(mbps) && mbps <= kMaxChannelBandwidth) ? mbps : 0;
}

const DoubleReading* MEMSampler::SampleTotalMemory()
{
    // Shifting bytes right by 20 gives mebibytes: 17179869184 becomes 16384.
    m_totalMemory.value = static_cast<double>(platform::ReadOsVersion().totalMemoryBytes >> 20);
    return &m_totalMemory;
}

// ---------------- model queries ----------------

int MEMSampler::GetMCCount() const { return m_mem->m_mcCount; }
int MEMSampler::GetChannelCount() const { return m_mem->m_channelCount; }
int MEMSampler::GetSlotCount() const { return m_mem->m_slotCount; }
int MEMSampler::GetDIMMCount() const { return m_mem->m_dimmCount; }
int MEMSampler::GetMXBRowCount() const { return m_mem->m_mxbRowCount; }
int MEMSampler::GetMXBColumnCount() const { return m_mem->m_mxbColumnCount; }

bool MEMSampler::IsMCPresent(int mc) const
{
    return Entry(m_mem->m_mcTable, mc).present;
}

bool MEMSampler::IsDIMMPresent(int mc, int channel, int slot) const
{
    return Entry(Entry(Entry(m_mem->m_mcTable, mc).channelTable, channel).dimmTable, slot).present;
}

bool MEMSampler::IsDIMMProbed(int mc, int channel, int slot) const
{
    return Entry(Entry(Entry(m_mem->m_mcTable, mc).channelTable, channel).dimmTable, slot).probed;
}

IntReading* MEMSampler::GetDIMMTemperature(int mc, int channel, int slot)
{
    // A pointer into the DIMM's record, valid only while the tables are not rebuilt or resized.
    return &Entry(Entry(Entry(m_mem->m_mcTable, mc).channelTable, channel).dimmTable, slot).temperature;
}

bool MEMSampler::IsMXBRowPresent(int row) const
{
    return Entry(m_mem->m_mxbTable, row).present;
}

int MEMSampler::GetMXBRowMC(int row) const
{
    return Entry(m_mem->m_mxbTable, row).mc;
}

int MEMSampler::GetMXBColumnChannel(int row, int column) const
{
    return Entry(Entry(m_mem->m_mxbTable, row).columnTable, column).channel;
}

IntReading* MEMSampler::GetMXBTemperature(int row, int column)
{
    return &Entry(Entry(m_mem->m_mxbTable, row).columnTable, column).temperature;
}

uint32_t MEMSampler::GetDIMMThreshold(int kind, int mc, int channel, int slot)
{
    return m_mem->ReadDIMMThreshold(kind, mc, channel, slot);
}

uint32_t MEMSampler::GetDIMMThermalLogBit(int kind, int mc, int channel, int slot)
{
    if (kind < 0 || kind > 2)
        return 0;
    const uint32_t reg = m_mem->ReadDIMMTemperatureRegister(mc, channel, slot);
    // Example: kind 1 with register 0x08000000 (bit 27 set) shifts right by 27 and masks to 1.
    return (reg >> (kThermalLogFirstBit + kind)) & 1u;
}

void MEMSampler::SetupDIMMThermal(int mc, int channel, int slot)
{
    m_mem->SetupDIMMThermal(mc, channel, slot);
}

bool MEMSampler::IsMXBPlatform()
{
    // Both the masked signature and the reported platform id must match; SampleSocketMemory reads
    // buffer temperatures only when this is true.
    return Generation() == 0x306E0 && m_cpu->ReadPlatformId() == 7;
}
