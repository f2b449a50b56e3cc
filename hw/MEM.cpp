/*
 * Discovers memory controllers, channels and DIMM slots for the processor generation. It then
 * reads DIMM temperatures, thresholds, grid temperatures and per-channel counters through the PCI
 * configuration window or configuration space. Discover must run first: it fixes the counts for
 * two generations, builds the controller-channel-slot tables, fills device, function and offset
 * numbers, probes slots for DIMMs and lays out the grid from the controllers found. Most reads
 * yield 0 for indexes outside the tables, for registers marked kNoRegister, or while the window
 * base is 0.
 */
#include "MEM.h"

#include <optional>

#include "CPU.h"
#include "Uncore.h"
#include "platform/RegisterAddresses.h"

namespace {
constexpr uint32_t kServerGeneration = 0x50650;
constexpr int kMXBTemperatureOffset = 0x808;
constexpr uint32_t kThermalSetupBits = 0x1F0000FF;

// A temperature byte that means "no DIMM here".
bool IsDIMMTemperature(uint32_t t)
{
    // Returns true only for bytes other than 0, 85 and 255, so a true result is what marks a slot
    // as populated.
    return t != 0 && t != 85 && t != 255;
}

struct ServerChannelMap {
    int device;
    int presenceFunction;
    int detailFunction;  // temperature, threshold and counter unit
};

// Per controller and channel; the same device serves every register kind.
constexpr ServerChannelMap kServerMap[2][3] = {
    {{10, 0, 2}, {10, 4, 6}, {11, 0, 2}},
    {{12, 0, 2}, {12, 4, 6}, {13, 0, 2}},
};

// How a counter unit is programmed, in order.
struct CounterSetupStep {
    int offset;
    uint32_t value;  // unit-control values are added to the generation's base
    bool unitControl;
};

// ProgramChannelCounters writes these in array order. Each event register is first written with
// 0x400000 alone and then with its event bits added.
constexpr CounterSetupStep kCounterSetup[] = {
    {0xF4, 0x000, true},       {0xF4, 0x100, true},       // freeze
    {0xF0, 0x400000, false},   {0xF0, 0x480000, false},   // fixed counter
    {0xD8, 0x400000, false},   {0xD8, 0x400304, false},   // read transfers
    {0xDC, 0x400000, false},   {0xDC, 0x400C04, false},   // write transfers
    {0xE0, 0x400000, false},   {0xE0, 0x4000E3, false},   // Xelmar reads
    {0xE4, 0x400000, false},   {0xE4, 0x4000E7, false},   // Xelmar writes
    {0xF4, 0x102, true},       {0xF4, 0x000, true},       // reset the counters, unfreeze
};

}  // namespace

MEM::MEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout)
    : m_channelCount(layout.channelCount),
      m_slotCount(layout.slotCount),
      m_mcCount(layout.mcCount),
      m_mxbRowCount(layout.mxbRowCount),
      m_mxbColumnCount(layout.mxbColumnCount),
      m_msr(msr),
      m_cpu(cpu),
      m_uncore(uncore),
      m_hasDRAMEnergy(layout.dramEnergy),
      m_hasDIMMDetail(layout.dimmDetail)
{
}

MEM::~MEM() = default;

uint32_t MEM::Generation() const
{
    return m_cpu->m_signature & ~0xFu;
}

// Only the low 32 bits of the energy MSR are returned, as an unscaled count.
double MEM::ReadDRAMEnergy()
{
    uint64_t value = 0;
    m_msr->ReadMSR(m_cpu->GetLogicalProcessor(0), msr::kDramEnergy, value);
    return static_cast<double>(value & 0xFFFFFFFFu);
}

// ---------------- discovery ----------------

void MEM::Discover()
{
    const uint32_t g = Generation();
    // For these two generations the layout is overridden with DRAM energy, no DIMM detail, two
    // controllers and no channels, slots or grid. The later steps therefore build controllers with
    // empty channel tables.
    if (g == 0x306E0 || g == 0x206D0) {
        m_hasDRAMEnergy = true;
        m_hasDIMMDetail = false;
        m_channelCount = 0;
        m_slotCount = 0;
        m_mcCount = 2;
        m_mxbRowCount = 0;
        m_mxbColumnCount = 0;
    }
    // Order matters: the register map fills the tables BuildTables made, FindDIMMs reads through
    // those numbers, and the grid uses each controller's present flag.
    BuildTables();
    FillRegisterMap();
    FindDIMMs();
    BuildMXBGrid();
}

void MEM::BuildTables()
{
    // Clearing first lets Discover run again without duplicating entries.
    m_mcTable.clear();
    m_dimmCount = 0;
    for (int m = 0; m < m_mcCount; ++m) {
        MCInfo mc;
        mc.index = m;
        for (int c = 0; c < m_channelCount; ++c) {
            ChannelInfo channel;
            channel.index = c;
            for (int s = 0; s < m_slotCount; ++s) {
                DIMMInfo dimm;
                dimm.slot = s;
                channel.dimmTable.push_back(dimm);
            }
            mc.channelTable.push_back(std::move(channel));
        }
        m_mcTable.push_back(std::move(mc));
    }
}

void MEM::FillRegisterMap()
{
    const uint32_t g = Generation();
    for (MCInfo& mc : m_mcTable) {
        const int m = mc.index;
        for (ChannelInfo& ch : mc.channelTable) {
            const int c = ch.index;
            if (g == kServerGeneration) {
                // Channels beyond kServerMap's two controllers and three channels are skipped and
                // stay as BuildTables created them.
                if (m > 1 || c > 2)
                    continue;
                const ServerChannelMap& map = kServerMap[m][c];
                ch.presenceDevice = map.device;
                ch.presenceFunction = map.presenceFunction;
                ch.temperatureDevice = ch.thresholdDevice = ch.counterDevice = map.device;
                ch.temperatureFunction = ch.thresholdFunction = ch.counterFunction = map.detailFunction;
                // Four counters per channel sit eight bytes apart, each with its low half at the
                // offset and its high half four bytes above, as ReadChannelCounter reads them.
                ch.counterOffset = {0xA0, 0xA8, 0xB0, 0xB8};
            } else if (g == 0x306F0 || g == 0x406F0) {
                ch.presenceDevice = m == 0 ? 19 : 22;
                ch.presenceFunction = 2 + c;
                // Example: controller 1, channel 3 gives temperature device 24, function 1.
                ch.temperatureDevice = (m == 0 ? 20 : 23) + (c >= 2 ? 1 : 0);
                ch.temperatureFunction = c % 2;
            } else {
                constexpr int kTemperatureFunctions[] = {0, 1, 4, 5};
                ch.presenceDevice = m == 0 ? 15 : 29;
                ch.presenceFunction = 2 + c;
                ch.temperatureDevice = m == 0 ? 16 : 30;
                // Only four channels have a temperature function; a fifth channel gets
                // kNoRegister, so its DIMM temperature reads 0.
                ch.temperatureFunction = c < 4 ? kTemperatureFunctions[c] : kNoRegister;
            }
            for (DIMMInfo& dimm : ch.dimmTable) {
                const int s = dimm.slot;
                // Only slots 0 to 2 receive register offsets.
                if (s > 2)
                    continue;
                dimm.presenceOffset = dimmregs::kPresenceOffset + 4 * s;
                dimm.temperatureOffset = dimmregs::kTemperatureOffset + 4 * s;
                // Only slots 0 and 1 of the server generation get a threshold register, at 0x120
                // and 0x124.
                if (g == kServerGeneration && s < 2)
                    dimm.thresholdOffset = 0x120 + 4 * s;
            }
        }
    }
}

void MEM::FindDIMMs()
{
    const uint32_t presenceBit = Generation() == kServerGeneration ? 1u << 15 : 1u << 14;
    for (MCInfo& mc : m_mcTable) {
        int tally = 0;
        for (ChannelInfo& ch : mc.channelTable) {
            if (ch.presenceDevice == kNoRegister || ch.presenceFunction == kNoRegister)
                continue;
            for (DIMMInfo& dimm : ch.dimmTable) {
                if (dimm.presenceOffset == kNoRegister)
                    continue;
                // Presence registers are always read on bus element 2 of the processor's bus list,
                // whatever the generation.
                const uint32_t presence = ReadWindow({Bus(2), ch.presenceDevice, ch.presenceFunction, dimm.presenceOffset});
                // Either way, the slot becomes present only when its temperature byte passes
                // IsDIMMTemperature; a clear presence bit additionally marks it probed.
                if (!(presence & presenceBit)) {
                    dimm.probed = true;
                    if (!IsDIMMTemperature(ReadDIMMTemperature(mc.index, ch.index, dimm.slot)))
                        continue;
                }
                if (IsDIMMTemperature(ReadDIMMTemperature(mc.index, ch.index, dimm.slot))) {
                    dimm.present = true;
                    ++m_dimmCount;
                    ++tally;
                }
            }
        }
        // A controller counts as present when at least one of its DIMMs was found, and
        // BuildMXBGrid relies on this flag.
        mc.present = tally > 0;
    }
}

void MEM::BuildMXBGrid()
{
    m_mxbTable.clear();
    for (int k = 0; k < m_mxbRowCount; ++k) {
        MXBRow row;
        row.index = k;
        // Bit 1 of the row index selects the controller: rows 0 and 1 belong to controller 0, rows
        // 2 and 3 to controller 1, and rows 4 and up repeat the pattern.
        const int mc = (k >> 1) & 1;
        if (mc < static_cast<int>(m_mcTable.size()) && m_mcTable[static_cast<size_t>(mc)].present) {
            row.present = true;
            row.mc = mc;
            row.device = mc == 0 ? 16 : 30;
            const bool even = k % 2 == 0;
            for (int j = 0; j < m_mxbColumnCount; ++j) {
                MXBColumn column;
                column.column = j;
                // Example: row 0, column 1 is channel 1 with function 5, while row 1, column 1 is
                // channel 3 with function 1.
                column.channel = even ? j : j + 2;
                column.function = even ? (4 | j) : j;
                row.columnTable.push_back(column);
            }
        }
        // Rows of absent controllers are still appended, with no columns, so a row index always
        // equals its position in m_mxbTable.
        m_mxbTable.push_back(std::move(row));
    }
}

// ---------------- register operations ----------------

bool MEM::ChannelInRange(int mc, int channel) const
{
    // An index must fit both the layout counts and the built table sizes, so every index fails
    // while the tables are empty.
    return mc >= 0 && channel >= 0 && mc < m_mcCount && channel < m_channelCount &&
           mc < static_cast<int>(m_mcTable.size()) &&
           channel < static_cast<int>(m_mcTable[static_cast<size_t>(mc)].channelTable.size());
}

bool MEM::InRange(int mc, int channel, int slot) const
{
    return ChannelInRange(mc, channel) && slot >= 0 && slot < m_slotCount &&
           slot < static_cast<int>(m_mcTable[static_cast<size_t>(mc)]
                                       .channelTable[static_cast<size_t>(channel)]
                                       .dimmTable.size());
}

uint32_t MEM::Bus(int element) const
{
    return static_cast<uint32_t>(m_cpu->m_busNumber[static_cast<size_t>(element)]);
}

uint32_t MEM::DetailBus() const
{
    // Detail registers (temperature, threshold and counters) sit on bus element 2 for the server
    // generation and on bus element 0 otherwise.
    return Bus(Generation() == kServerGeneration ? 2 : 0);
}

uint32_t MEM::ReadWindow(const WindowRegister& r)
{
    // Without a window base the register offsets would be physical addresses near 0.
    if (m_uncore->m_mmcfgBase == 0)
        return 0;
    uint64_t buffer = 0;
    m_msr->ReadMMCFG(LowHigh::Of(m_uncore->m_mmcfgBase), r.bus, static_cast<uint32_t>(r.device),
                     static_cast<uint32_t>(r.function), static_cast<uint32_t>(r.offset), 4, buffer);
    // Only the low four bytes of the driver's buffer are the register.
    return static_cast<uint32_t>(buffer);
}

void MEM::WriteWindow(const WindowRegister& r, uint32_t value)
{
    if (m_uncore->m_mmcfgBase == 0)
        return;
    m_msr->WriteMMCFG(LowHigh::Of(m_uncore->m_mmcfgBase), r.bus, static_cast<uint32_t>(r.device),
                      static_cast<uint32_t>(r.function), static_cast<uint32_t>(r.offset), 4, LowHigh{value, 0});
}

bool MEM::ReadConfig(uint32_t bus, int device, int function, int offset, uint32_t& value)
{
    // Zeroed first because the interface leaves the output unchanged when a read fails.
    value = 0;
    return m_msr->ReadPCIConfig(0, {bus, static_cast<uint32_t>(device), static_cast<uint32_t>(function),
                                    static_cast<uint32_t>(offset)},
                                value);
}

void MEM::WriteConfig(uint32_t bus, int device, int function, int offset, uint32_t value)
{
    m_msr->WritePCIConfig(0, {bus, static_cast<uint32_t>(device), static_cast<uint32_t>(function),
                              static_cast<uint32_t>(offset)},
                          value);
}

std::optional<MEM::WindowRegister> MEM::DIMMRegister(DIMMRegisterKind kind, int mc, int channel, int slot) const
{
    // Requires DIMM detail and an in-range slot, then pairs the channel's temperature or threshold
    // device and function with the slot's matching offset.
    if (!m_hasDIMMDetail || !InRange(mc, channel, slot))
        return std::nullopt;
    const ChannelInfo& ch = m_mcTable[static_cast<size_t>(mc)].channelTable[static_cast<size_t>(channel)];
    const DIMMInfo& dimm = ch.dimmTable[static_cast<size_t>(slot)];
    const WindowRegister r = kind == DIMMRegisterKind::Temperature
                                 ? WindowRegister{DetailBus(), ch.temperatureDevice, ch.temperatureFunction,
                                                  dimm.temperatureOffset}
                                 : WindowRegister{DetailBus(), ch.thresholdDevice, ch.thresholdFunction,
                                                  dimm.thresholdOffset};
    // Any part marked kNoRegister yields no register, so callers read 0 or write nothing.
    if (r.device == kNoRegister || r.function == kNoRegister || r.offset == kNoRegister)
        return std::nullopt;
    return r;
}

uint32_t MEM::ReadDIMMTemperatureRegister(int mc, int channel, int slot)
{
    const auto r = DIMMRegister(DIMMRegisterKind::Temperature, mc, channel, slot);
    return r ? ReadWindow(*r) : 0;
}

uint32_t MEM::ReadDIMMTemperature(int mc, int channel, int slot)
{
    return ReadDIMMTemperatureRegister(mc, channel, slot) & 0xFF;
}

void MEM::SetupDIMMThermal(int mc, int channel, int slot)
{
    const auto r = DIMMRegister(DIMMRegisterKind::Temperature, mc, channel, slot);
    if (r)
        WriteWindow(*r, ReadWindow(*r) | kThermalSetupBits);
}

uint32_t MEM::ReadDIMMThreshold(int kind, int mc, int channel, int slot)
{
    // kind picks one byte of the threshold register; e.g. 0x00554433 with kind 1 gives 0x44.
    if (kind < 0 || kind > 2)
        return 0;
    const auto r = DIMMRegister(DIMMRegisterKind::Threshold, mc, channel, slot);
    return r ? (ReadWindow(*r) >> (8 * kind)) & 0xFF : 0;
}

uint32_t MEM::ReadMXBTemperature(int row, int column)
{
    if (!m_hasDIMMDetail || row < 0 || column < 0 || row >= m_mxbRowCount || column >= m_mxbColumnCount ||
        row >= static_cast<int>(m_mxbTable.size()))
        return 0;
    const MXBRow& r = m_mxbTable[static_cast<size_t>(row)];
    // A row of an absent controller has no columns, hence no register.
    if (column >= static_cast<int>(r.columnTable.size()))
        return 0;
    // Grid temperatures use bus element 0, the row's device, the column's function and one fixed
    // offset, keeping only the low byte.
    return ReadWindow({Bus(0), r.device, r.columnTable[static_cast<size_t>(column)].function, kMXBTemperatureOffset}) &
           0xFF;
}

bool MEM::ReadChannelCounter(int mc, int channel, int n, uint64_t& value)
{
    value = 0;
    // Out-of-range channels and channels without counters report success with value 0.
    if (!ChannelInRange(mc, channel))
        return true;
    const ChannelInfo& ch = m_mcTable[static_cast<size_t>(mc)].channelTable[static_cast<size_t>(channel)];
    if (ch.counterDevice == kNoRegister || ch.counterFunction == kNoRegister)
        return true;
    // An out-of-range counter number reports success with all ones, which sets it apart from the 0
    // of a missing counter.
    if (n < 0 || n > 3) {
        value = ~0ull;
        return true;
    }
    const int low = ch.counterOffset[static_cast<size_t>(n)];
    if (low == kNoRegister)
        return true;
    const uint32_t bus = DetailBus();
    // High, low, high: a carry between the halves shows as a changed high half, and the
    // pair is read again so the value is never torn.
    constexpr int kAttempts = 4;
    uint32_t high = 0;
    uint32_t lowHalf = 0;
    uint32_t highAgain = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Any failed read returns false with value still 0 from the start.
        if (!ReadConfig(bus, ch.counterDevice, ch.counterFunction, low + 4, high) ||
            !ReadConfig(bus, ch.counterDevice, ch.counterFunction, low, lowHalf) ||
            !ReadConfig(bus, ch.counterDevice, ch.counterFunction, low + 4, highAgain))
            return false;
        // Example: high 5, low 0x10, high again 6 means a carry crossed the pair, so the loop
        // reads again.
        if (high == highAgain) {
            value = (static_cast<uint64_t>(high) << 32) | lowHalf;
            return true;
        }
    }
    // Still carrying: a low half with its top bit set was read before the carry.
    const uint32_t pairedHigh = (lowHalf & 0x80000000u) ? high : highAgain;
    value = (static_cast<uint64_t>(pairedHigh) << 32) | lowHalf;
    return true;
}

uint64_t MEM::ReadChannelCounter(int mc, int channel, int n)
{
    uint64_t value = 0;
    // A failed read collapses to 0 here, while an out-of-range n still yields all ones.
    if (!ReadChannelCounter(mc, channel, n, value))
        return 0;
    return value;
}

void MEM::ProgramChannelCounters(int mc, int channel)
{
    if (!ChannelInRange(mc, channel))
        return;
    const ChannelInfo& ch = m_mcTable[static_cast<size_t>(mc)].channelTable[static_cast<size_t>(channel)];
    if (ch.counterDevice == kNoRegister || ch.counterFunction == kNoRegister)
        return;
    // Unit-control steps add this base; e.g. the reset step 0x102 becomes 0x30102 on the server
    // generation and 0x10102 otherwise.
    const uint32_t base = Generation() == kServerGeneration ? 0x30000 : 0x10000;
    const uint32_t bus = DetailBus();
    for (const CounterSetupStep& step : kCounterSetup)
        WriteConfig(bus, ch.counterDevice, ch.counterFunction, step.offset,
                    step.unitControl ? base + step.value : step.value);
}
