/*
 * Holds the Monitor reports' static column tables and reads the per-socket layout from the
 * hardware model once. From that layout it builds the processor tree, the memory tree and the
 * grid, with every reading cell left empty. Each tree row holds an items array, and a column's
 * item number selects which cell it shows. The grid's bars are sized by MonitorBarWidth and
 * MonitorBarHeight when drawn.
 */
#include "MonitorRows.h"

#include <algorithm>

#include "hw/System.h"
#include "platform/Format.h"

// Fields are item, title, width, rightAligned, then optionally autoSize and headerIcon; only the
// name column (item 0) is left-aligned, and only "!" sets autoSize false and carries the header
// icon.
const std::array<MonitorColumn, 18> kMonitorCpuColumns = {{
    {0, "", 150, false},
    {1, "Core Frequency", 130, true},
    {2, "Uncore Frequency", 125, true},
    {3, "Utilization", 100, true},
    {4, "IPC", 90, true},
    {5, "C0", 100, true},
    {6, "C1", 100, true},
    {7, "C6", 100, true},
    {8, "PC2", 100, true},
    {9, "PC6", 100, true},
    {10, "Temperature", 76, true},
    {11, "DTS", 60, true},
    {12, "Voltage", 100, true},
    {13, "Power", 100, true},
    {14, "T-Stat", 70, true},
    {15, "T-Log", 70, true},
    {16, "T-Margin", 100, true},
    {17, "!", 18, true, false, kMonitorHeaderAlertIcon},
}};

// Items 10, 13, 15 and 17 reuse the processor tree's cell numbers, so both trees share those
// meanings; items 18 to 21 are bandwidth cells that only this tree shows.
const std::array<MonitorColumn, 9> kMonitorMemColumns = {{
    {0, "", 150, false},
    {10, "Temperature", 76, true},
    {13, "Power", 100, true},
    {18, "Read BW", 104, true},
    {19, "Write BW", 104, true},
    {20, "Xelmar Rd BW", 104, true},
    {21, "Xelmar Wr BW", 104, true},
    {15, "T-Log", 70, true},
    {17, "!", 18, true, false, kMonitorHeaderAlertIcon},
}};

// Example: for "Uncore Frequency" (16 characters, half 8) the only blank is at 6, which gives
// "Uncore\nFrequency". When two blanks are equally near the middle, the strict < keeps the earlier
// one. A title with no blank, such as "T-Margin", comes back unchanged.
std::string MonitorHeaderText(const std::string& title)
{
    size_t best = std::string::npos;
    // The difference is taken in whichever order keeps it non-negative, because size_t cannot go
    // below zero.
    const auto distance = [&](size_t at) { return at > title.size() / 2 ? at - title.size() / 2 : title.size() / 2 - at; };
    for (size_t at = title.find(' '); at != std::string::npos; at = title.find(' ', at + 1))
        if (best == std::string::npos || distance(at) < distance(best))
            best = at;
    if (best == std::string::npos)
        return title;
    std::string text = title;
    text[best] = '\n';
    return text;
}

std::vector<MonitorColumn> MonitorMemColumns(const MonitorLayout& layout)
{
    std::vector<MonitorColumn> columns(kMonitorMemColumns.begin(), kMonitorMemColumns.end());
    if (layout.graphicsSocket < 0)
        return columns;
    const auto power = std::find_if(columns.begin(), columns.end(), [](const MonitorColumn& c) { return c.item == 13; });
    // The result is Temperature, Power, Frequency, Voltage, then the bandwidth columns, Voltage
    // using a narrower width than the processor table's.
    columns.insert(power + 1, {{1, "Frequency", 90, true}, {12, "Voltage", 76, true}});
    return columns;
}

// BuildMonitorGrid indexes this table modulo its size, so cores past the last entry wrap around.
const std::array<uint32_t, 28> MonitorBarColors = {
    0xCCAA00, 0x49DD60, 0x00D7FF, 0x3893FF, 0x9300FF, 0xC1608C, 0x3F75AA, 0xE0E0BA, 0x989593, 0xD3CC8C,
    0x72875B, 0xA86059, 0xBCEAF2, 0xBC9366, 0x051ED8, 0x39CEA6, 0x38EDFF, 0x2700BE, 0x515151, 0x8B3D48,
    0x006400, 0x008CFF, 0x8B4027, 0xFFE359, 0x3F75AA, 0x989593, 0x00FC7C, 0x353535,
};

namespace {

const char* const kThermalStatusLegend =
    "Thermal Status: bit[0]=Thermal Throttle, bit[1]=PROCHOT, bit[2]=Critical Temp, bit[3]=Pmax Status";
const char* const kThermalLogLegend =
    "Thermal Log: bit[0]=Thermal Throttle, bit[1]=PROCHOT, bit[2]=Critical Temp, bit[3]=Pmax Status";

// The name becomes both the text and the tooltip of item 0, and a group row sets bold on all
// kMonitorItemCount cells, not only the name.
MonitorRow MakeRow(MonitorRowKind kind, uint32_t tag, int socket, const std::string& name, bool group)
{
    MonitorRow row;
    row.kind = kind;
    row.tag = tag;
    row.socket = socket;
    row.items[0].text = name;
    row.items[0].tooltip = name;
    for (auto& item : row.items)
        item.bold = group;
    return row;
}

// Must run after the thread rows are pushed, because child tooltips are set only on rows already
// in group.children. Group tooltips carry the socket number, while every thread row gets the same
// fixed texts.
void SetCpuTooltips(MonitorRow& group, int s)
{
    const std::pair<int, const char*> groupTips[] = {
        {1, "CPU %d Average Frequency"},    {2, "CPU %d Uncore Frequency"}, {3, "CPU %d Average Usage"},
        {4, "CPU %d Average Instruction Per Cycle"}, {10, "CPU %d Package Temperature"},
        {11, "CPU %d Package DTS"},         {16, "CPU %d Thermal Margin"},  {12, "CPU %d Average Voltage"},
        {13, "CPU %d Package Power"},       {17, "CPU %d Thermal Alert"},
    };
    for (const auto& [item, format] : groupTips)
        group.items[item].tooltip = FormatString(format, s);
    group.items[14].tooltip = kThermalStatusLegend;
    group.items[15].tooltip = kThermalLogLegend;
    const std::pair<int, const char*> childTips[] = {
        {0, "CORE_THREAD"},   {14, kThermalStatusLegend}, {15, kThermalLogLegend}, {17, "Thermal Alert"},
        {1, "Core Frequency"}, {3, "Core Usage"},          {4, "Core IPC"},          {10, "Core Temperature"},
        {11, "Core DTS"},      {12, "Core Voltage"},
    };
    for (auto& child : group.children)
        for (const auto& [item, text] : childTips)
            child.items[item].tooltip = text;
}

void SetMemTooltips(MonitorRow& group, const MonitorSocketLayout& socket, int s)
{
    // A socket with no DIMMs keeps only the name tooltips MakeRow set.
    if (socket.dimmCount == 0)
        return;
    group.items[13].tooltip = FormatString("MEM %d DIMM Power", s);
    group.items[10].tooltip = FormatString("MEM %d Average DIMM Temperature", s);
    for (auto& child : group.children) {
        // An MXB row gets the MXB temperature tip and its own DIMM rows get the DIMM one; plain
        // DIMM rows also get a channel/slot name tip and the three-bit log legend.
        if (child.kind == MonitorRowKind::MxbGroup) {
            child.items[10].tooltip = "MXB Temperature (C)";
            for (auto& dimm : child.children)
                dimm.items[10].tooltip = "DIMM Temperature (C)";
        } else {
            child.items[10].tooltip = "DIMM Temperature (C)";
            child.items[0].tooltip = "MEM CHANNEL_DIMM SLOT";
            child.items[15].tooltip = "Thermal Log: bit[0]=tempLo, bit[1]=tempMid, bit[2]=tempHi";
        }
    }
}

}  // namespace

// Example: maxCoreCount 4 gives items 0 to 5 titled "", "Usage", "0", "1", "2", "3", which is one
// column per core of the largest socket even when other sockets have fewer cores.
std::vector<MonitorColumn> MonitorGridColumns(unsigned maxCoreCount)
{
    std::vector<MonitorColumn> columns = {{0, "", 40}, {1, "Usage", 30}};
    for (unsigned k = 0; k < maxCoreCount; ++k)
        columns.push_back({static_cast<int>(k) + 2, std::to_string(k), 30});
    return columns;
}

int MonitorBarWidth(const MonitorBar& bar, int cellWidth)
{
    // Both the range and the product are computed in 64 bits so that max - min and cellWidth *
    // value cannot overflow int. Example: min 0, max 100, value 50, cellWidth 30 gives 30 * 50 /
    // 100 = 15.
    const int64_t range = static_cast<int64_t>(bar.max) - bar.min;
    if (range <= 0)
        return 0;
    return static_cast<int>(static_cast<int64_t>(cellWidth) * bar.value / range);
}

int MonitorBarHeight(const MonitorBar& bar, int cellHeight)
{
    // The bar never grows taller than the cell: barHeight 10 in an 8-pixel cell draws 8.
    return std::min(bar.barHeight, cellHeight);
}

unsigned MonitorLayout::MaxCoreCount() const
{
    // Returns 0 when there are no sockets, giving a grid with only the name and Usage columns.
    unsigned m = 0;
    for (const auto& s : sockets)
        m = std::max(m, s.coreCount);
    return m;
}

MonitorLayout ReadMonitorLayout(System& system)
{
    MonitorLayout layout;
    for (unsigned s = 0; s < system.GetSocketCount(); ++s) {
        MonitorSocketLayout socket;
        CPU& cpu = *system.GetCPUSampler(s)->GetCPU();
        socket.coreCount = cpu.GetCoreCount();
        socket.threadCount = cpu.GetThreadCount();
        socket.twinlane = cpu.m_twinlane;
        socket.graphics = cpu.HasGraphics();
        socket.knownServerGeneration = system.GetCPUSampler(s)->IsKnownServerGeneration();
        // Only the first socket whose processor has graphics is taken, and only when the system
        // has a graphics sampler, since the graphics record is of that one socket.
        if (socket.graphics && layout.graphicsSocket < 0 && system.GetGFXSampler() != nullptr)
            layout.graphicsSocket = static_cast<int>(s);

        MEMSampler& mem = *system.GetMEMSampler(s);
        socket.mcCount = mem.GetMCCount();
        socket.channelCount = mem.GetChannelCount();
        socket.dimmCount = mem.GetDIMMCount();
        socket.mxb = mem.IsMXBPlatform();
        for (int mc = 0; mc < socket.mcCount; ++mc)
            socket.presentMcCount += mem.IsMCPresent(mc) ? 1 : 0;
        // A socket fills either dimms (plain) or mxbRows (MXB), never both, which is what
        // SetMemTooltips and SampleDimms rely on.
        if (!socket.mxb) {
            int channelIndex = 0;
            for (int mc = 0; mc < socket.mcCount; ++mc) {
                if (!mem.IsMCPresent(mc))
                    continue;
                // channelIndex advances for every channel of a present controller, whether or not
                // it holds a DIMM. Example: with controller 0 absent, controller 1 present and 2
                // channels, its channels get indices 0 and 1. This matches the presentMcCount *
                // channelCount channel entries MakeMonitorRecords creates.
                for (int ch = 0; ch < socket.channelCount; ++ch, ++channelIndex)
                    for (int sl = 0; sl < mem.GetSlotCount(); ++sl)
                        if (mem.IsDIMMPresent(mc, ch, sl))
                            socket.dimms.push_back({mc, ch, sl, channelIndex});
            }
        } else {
            for (int r = 0; r < mem.GetMXBRowCount(); ++r) {
                if (!mem.IsMXBRowPresent(r))
                    continue;
                MonitorMxbRow row{r, {}};
                const int mc = mem.GetMXBRowMC(r);
                // Slot is the outer loop, so an MXB row lists all its columns' DIMMs for slot 0
                // before slot 1; channelIndex is -1 because these DIMMs are not tied to a channel
                // entry.
                for (int sl = 0; sl < mem.GetSlotCount(); ++sl)
                    for (int k = 0; k < mem.GetMXBColumnCount(); ++k) {
                        const int ch = mem.GetMXBColumnChannel(r, k);
                        if (mem.IsDIMMPresent(mc, ch, sl))
                            row.dimms.push_back({mc, ch, sl, -1});
                    }
                socket.mxbRows.push_back(std::move(row));
            }
        }
        layout.sockets.push_back(std::move(socket));
    }
    return layout;
}

MonitorTree BuildMonitorCpuTree(const MonitorLayout& layout)
{
    MonitorTree tree;
    for (size_t i = 0; i < layout.sockets.size(); ++i) {
        const auto& socket = layout.sockets[i];
        const int s = static_cast<int>(i);
        // The processor groups are tagged 200 + socket, and their thread rows carry the same tag
        // as the group.
        const uint32_t tag = kMonitorCpuTag + static_cast<uint32_t>(s);
        MonitorRow group = MakeRow(MonitorRowKind::CpuGroup, tag, s, FormatString("CPU_%d", s), true);
        for (unsigned t = 0; t < socket.threadCount; ++t) {
            // With twinlane, thread t is named as core t / 2 and thread t % 2, so t = 5 gives "C2,
            // T1"; otherwise it is "C5".
            const std::string name = socket.twinlane ? FormatString("C%u, T%u", t / 2, t % 2) : FormatString("C%u", t);
            group.children.push_back(MakeRow(MonitorRowKind::Thread, tag, s, name, false));
        }
        SetCpuTooltips(group, s);
        tree.push_back(std::move(group));
    }
    return tree;
}

MonitorTree BuildMonitorMemTree(const MonitorLayout& layout)
{
    MonitorTree tree;
    for (size_t i = 0; i < layout.sockets.size(); ++i) {
        const auto& socket = layout.sockets[i];
        const int s = static_cast<int>(i);
        const uint32_t tag = kMonitorMemTag + static_cast<uint32_t>(s);
        MonitorRow group = MakeRow(MonitorRowKind::MemGroup, tag, s, FormatString("MEM_%d", s), true);
        // Plain DIMM rows are named by channelIndex rather than the raw channel, so channel
        // numbers keep counting across controllers.
        for (const auto& dimm : socket.dimms)
            group.children.push_back(MakeRow(MonitorRowKind::Dimm, tag, s,
                                             FormatString("CH%u, SL%u", static_cast<unsigned>(dimm.channelIndex),
                                                  static_cast<unsigned>(dimm.slot)),
                                             false));
        for (const auto& mxb : socket.mxbRows) {
            MonitorRow row =
                MakeRow(MonitorRowKind::MxbGroup, tag, s, FormatString("MXB %u", static_cast<unsigned>(mxb.row)), true);
            // MXB rows start expanded, unlike the groups, and Initialise and ExpandAll change only
            // top-level rows, so they stay that way.
            row.expanded = true;
            for (const auto& dimm : mxb.dimms)
                row.children.push_back(MakeRow(MonitorRowKind::MxbDimm, tag, s,
                                               FormatString("chnl %u/dimm %u", static_cast<unsigned>(dimm.channel),
                                                    static_cast<unsigned>(dimm.slot)),
                                               false));
            group.children.push_back(std::move(row));
        }
        SetMemTooltips(group, socket, s);
        tree.push_back(std::move(group));
        // A GFX row follows the memory group of each socket whose processor reports graphics; it
        // has no children and starts expanded.
        if (socket.graphics) {
            MonitorRow gfx = MakeRow(MonitorRowKind::GfxGroup, kMonitorGfxTag + static_cast<uint32_t>(s), s,
                                     FormatString("GFX %d", s), true);
            gfx.expanded = true;
            tree.push_back(std::move(gfx));
        }
    }
    // The chipset group always comes last, even with no sockets, with socket -1 and a single child
    // row whose name is empty.
    MonitorRow pch = MakeRow(MonitorRowKind::PchGroup, kMonitorPchTag, -1, "PCH", true);
    pch.children.push_back(MakeRow(MonitorRowKind::PchChild, kMonitorPchTag, -1, "", false));
    tree.push_back(std::move(pch));
    return tree;
}

std::vector<MonitorGridRow> BuildMonitorGrid(const MonitorLayout& layout)
{
    std::vector<MonitorGridRow> grid;
    for (size_t i = 0; i < layout.sockets.size(); ++i) {
        const auto& socket = layout.sockets[i];
        // A twinlane socket gets two grid rows, one per thread slot, named for example " CPU0_T0"
        // and " CPU0_T1".
        const int slots = socket.twinlane ? 2 : 1;
        for (int t = 0; t < slots; ++t) {
            MonitorGridRow row;
            row.socket = static_cast<int>(i);
            row.threadSlot = t;
            row.name = FormatString(" CPU%d_T%d", row.socket, t);
            row.usage.color = MonitorBarColors[0];
            for (unsigned k = 0; k < socket.coreCount; ++k) {
                MonitorBar bar;
                // Core k takes entry k + 1, leaving entry 0 to the Usage bar; core 27 wraps to
                // entry 0, the same colour as Usage.
                bar.color = MonitorBarColors[(k + 1) % MonitorBarColors.size()];
                row.cores.push_back(bar);
            }
            grid.push_back(std::move(row));
        }
    }
    return grid;
}
