/*
 * Turns one tick of readings into display text for the CPU tree, the memory tree and the
 * utilisation grid. Writer compares each cell's new text, red flag and alert flag with the stored
 * ones and records a change only when something differs, so callers receive just the changed
 * cells. Each fill function walks the top-level rows, matches each row to the layout and record of
 * its socket, and skips rows whose socket has neither. Children are filled only under expanded
 * groups. MonitorWidestText reuses the same formatting helpers, so column widths match the real
 * texts.
 */
#include "MonitorFill.h"

#include <algorithm>
#include <cmath>

#include "NumberText.h"

namespace {

class Writer {
public:
    explicit Writer(std::vector<MonitorCellChange>& changes) : m_changes(changes) {}

    // The item index is not range-checked; callers pass fixed column numbers that must exist in
    // row.items.
    void Set(MonitorRow& row, const MonitorRowPath& path, int item, std::string text, bool red = false)
    {
        MonitorCell& cell = row.items[static_cast<size_t>(item)];
        if (cell.text == text && cell.red == red)
            return;
        cell.text = std::move(text);
        cell.red = red;
        // One change is recorded even when both the text and the red flag changed.
        m_changes.push_back({path, item});
    }
    void Alert(MonitorRow& row, const MonitorRowPath& path, int item, bool alert)
    {
        MonitorCell& cell = row.items[static_cast<size_t>(item)];
        if (cell.alert == alert)
            return;
        cell.alert = alert;
        m_changes.push_back({path, item});
    }

private:
    std::vector<MonitorCellChange>& m_changes;
};

std::string Megahertz(double hz)
{
    // For example, 2,400,000,000 Hz gives "2400 MHz".
    return FixedText(hz / 1'000'000, 0) + " MHz";
}

std::string Utilisation(double u)
{
    // Anything from 99 up shows as full, so 99.3 gives "100.00 %".
    return FixedText(u >= 99 ? 100 : u, 2) + " %";
}

std::string Ipc(double ipc)
{
    // NaN and any IPC of 5 or more both show as "5.00".
    return FixedText(std::isnan(ipc) || ipc >= 5 ? 5 : ipc, 2);
}

// Residencies may come out slightly negative from counter noise.
std::string Residency(double value)
{
    const double a = std::fabs(value);
    return FixedText(a >= 100 ? 100 : a, 2) + " %";
}

std::string Celsius(uint32_t t)
{
    return UnsignedText(t) + " C";
}

void FillCpuChildren(const MonitorSocketLayout& socket, const CPUReadings& readings, MonitorRow& group, int top,
                     Writer& w)
{
    const auto& threads = readings.threads;
    // The loop is bounded by both the rows and the threads, so a mismatch in counts simply leaves
    // extra rows unfilled.
    for (size_t i = 0; i < group.children.size() && i < threads.size(); ++i) {
        MonitorRow& row = group.children[i];
        const MonitorRowPath path{top, static_cast<int>(i)};
        const ThreadReadings& t = *threads[i];
        w.Set(row, path, 1, Megahertz(t.frequency.value));
        w.Set(row, path, 3, Utilisation(t.utilisation.value));
        w.Set(row, path, 4, Ipc(t.ipc));
        // With two threads per core the core's values stand on its first thread's row.
        if (socket.twinlane && i % 2 != 0)
            continue;
        // With two threads per core, row 4 takes its core values from threads[2]. Without
        // twinlane, row i takes them from threads[i].
        const size_t core = socket.twinlane ? i / 2 : i;
        if (core >= threads.size())
            continue;
        const ThreadReadings& k = *threads[core];
        // C0 and C1 come from this row's thread t, while C6, voltage, temperature and thermal bits
        // come from k.
        w.Set(row, path, 5, Residency(t.c0Residency.value));
        w.Set(row, path, 6, Residency(t.c1Residency.value));
        w.Set(row, path, 7, Residency(k.coreC6Residency.value));
        if (socket.knownServerGeneration)
            w.Set(row, path, 12, FixedText(k.coreVoltage.value, 3) + " V");
        // The three readings are packed into bits 0, 1 and 2; for example, status 1 plus prochot 1
        // gives 3. Any nonzero result turns the cell red.
        const uint32_t s = k.thermalStatus.value | (k.prochot.value << 1) | (k.criticalTemperature.value << 2);
        const uint32_t l =
            k.thermalStatusLog.value | (k.prochotLog.value << 1) | (k.criticalTemperatureLog.value << 2);
        w.Set(row, path, 14, HexText(s), s != 0);
        w.Set(row, path, 15, HexText(l), l != 0);
        w.Set(row, path, 10, Celsius(k.coreTemperature.value));
        w.Set(row, path, 11, UnsignedText(k.coreDTS.value));
        // Column 17 holds the alert icon, raised when either the current or the logged bits are
        // nonzero.
        w.Alert(row, path, 17, s != 0 || l != 0);
    }
}

void FillCpuGroup(const MonitorSocketLayout& socket, const SocketReadings& readings, MonitorRow& row, int top,
                  Writer& w)
{
    const CPUReadings& r = readings.cpu;
    const MonitorRowPath path{top};
    const unsigned s = readings.thermal.status;
    const unsigned l = readings.thermal.log;
    w.Set(row, path, 1, Megahertz(r.avgFrequency));
    w.Set(row, path, 2, Megahertz(readings.uncoreFrequency));
    w.Set(row, path, 3, Utilisation(r.avgUtilisation));
    w.Set(row, path, 4, Ipc(r.avgIPC));
    w.Set(row, path, 5, Residency(r.avgC0));
    w.Set(row, path, 6, Residency(r.avgC1));
    w.Set(row, path, 7, Residency(r.avgCoreC6));
    w.Set(row, path, 8, Residency(r.packageC2.value));
    w.Set(row, path, 9, Residency(r.packageC6.value));
    w.Set(row, path, 10, Celsius(r.packageTemperature.value));
    w.Set(row, path, 11, UnsignedText(r.packageDTS.value));
    w.Set(row, path, 16, FixedText(readings.thermal.margin, 3));
    // Known server generations show the averaged voltage; other sockets show the package voltage
    // reading.
    w.Set(row, path, 12, FixedText(socket.knownServerGeneration ? r.avgVoltage : r.packageVoltage.value, 3) + " V");
    w.Set(row, path, 13, FixedText(r.packagePower.value, 1) + " W");
    w.Set(row, path, 14, HexText(s), s != 0);
    w.Set(row, path, 15, HexText(l), l != 0);
    w.Alert(row, path, 17, s != 0 || l != 0);
    // Collapsed groups leave their children's cells untouched, so those keep their last texts.
    if (row.expanded)
        FillCpuChildren(socket, r, row, top, w);
}

void FillMemGroup(const MonitorSocketLayout& socket, const MonitorSocketRecord& record, MonitorRow& row, int top,
                  Writer& w)
{
    const MEMReadings& r = record.readings.mem;
    // The group temperature is the hottest of every DIMM and every MXB-attached DIMM.
    uint32_t hottest = 0;
    uint32_t logged = 0;
    // Any DIMM's logged over-temperature shows on the group, which is all a collapsed tree shows.
    for (const auto& dimm : record.dimms) {
        hottest = std::max(hottest, dimm.temperature);
        logged |= dimm.logBits;
    }
    for (const auto& mxb : record.mxbRows)
        for (uint32_t t : mxb.dimmTemperatures)
            hottest = std::max(hottest, t);

    const MonitorRowPath path{top};
    w.Set(row, path, 13, FixedText(r.dramPower.value, 1) + " W");
    w.Set(row, path, 10, Celsius(hottest));
    w.Set(row, path, 18, FormatBandwidth(r.totalReadBandwidth));
    w.Set(row, path, 19, FormatBandwidth(r.totalWriteBandwidth));
    w.Set(row, path, 20, FormatBandwidth(r.totalXelmarReadBandwidth));
    w.Set(row, path, 21, FormatBandwidth(r.totalXelmarWriteBandwidth));
    w.Set(row, path, 15, HexText(logged));
    w.Alert(row, path, 17, logged != 0);
    if (!row.expanded)
        return;

    // One child counter runs across both loops: DIMM rows come first, then MXB rows continue from
    // where the DIMMs stopped.
    size_t child = 0;
    for (size_t n = 0; n < socket.dimms.size() && n < record.dimms.size() && child < row.children.size();
         ++n, ++child) {
        const MonitorDimmSlot& where = socket.dimms[n];
        const MonitorDimmRecord& dimm = record.dimms[n];
        MonitorRow& dimmRow = row.children[child];
        const MonitorRowPath dimmPath{top, static_cast<int>(child)};
        const auto channel = static_cast<size_t>(where.channelIndex);
        // Channel bandwidth is written only on the slot-0 DIMM of each channel; rows for other
        // slots leave columns 18 and up unchanged.
        if (where.slot == 0 && channel < r.channels.size()) {
            const auto& bandwidth = r.channels[channel]->bandwidth;
            // Bandwidth entry k goes to column 18 + k; four entries fill columns 18 to 21.
            for (size_t k = 0; k < bandwidth.size(); ++k)
                w.Set(dimmRow, dimmPath, 18 + static_cast<int>(k), FormatBandwidth(bandwidth[k]));
        }
        // A slot without a threshold register reads 0: it has no limit to pass.
        const bool hot = dimm.threshold != 0 && dimm.temperature >= dimm.threshold;
        w.Set(dimmRow, dimmPath, 10, Celsius(dimm.temperature), hot);
        w.Set(dimmRow, dimmPath, 15, HexText(dimm.logBits), dimm.logBits != 0);
        w.Alert(dimmRow, dimmPath, 17, dimm.logBits != 0);
    }
    for (size_t p = 0; p < record.mxbRows.size() && child < row.children.size(); ++p, ++child) {
        const MonitorMxbRecord& mxb = record.mxbRows[p];
        MonitorRow& mxbRow = row.children[child];
        // MXB temperatures are shown as bare numbers, without the " C" used elsewhere.
        w.Set(mxbRow, {top, static_cast<int>(child)}, 10, UnsignedText(mxb.temperature));
        for (size_t q = 0; q < mxb.dimmTemperatures.size() && q < mxbRow.children.size(); ++q)
            w.Set(mxbRow.children[q], {top, static_cast<int>(child), static_cast<int>(q)}, 10,
                  UnsignedText(mxb.dimmTemperatures[q]));
    }
}

void FillGfxRow(const GraphicsReadings& g, MonitorRow& row, int top, Writer& w)
{
    const MonitorRowPath path{top};
    // Frequency and voltage have columns of their own in a tree with a graphics row, where they
    // stand beside other readings: they carry their units.
    w.Set(row, path, 1, FixedText(g.frequencyMHz, 0) + " MHz");
    w.Set(row, path, 10, UnsignedText(g.temperature));
    // Graphics power is shown without a " W" unit.
    w.Set(row, path, 13, FixedText(g.power, 1));
    w.Set(row, path, 12, FixedText(g.voltage, 3) + " V");
}

// The bar's value: truncated, kept in its range; not-a-number counts as empty.
int BarValue(const MonitorBar& bar, double u)
{
    // With min 0 and max 100, 57.9 gives 57, a negative value gives 0, and NaN gives 0.
    if (std::isnan(u) || u <= bar.min)
        return bar.min;
    if (u >= bar.max)
        return bar.max;
    return static_cast<int>(u);
}

void SetBar(MonitorBar& bar, double u, std::vector<MonitorGridChange>& changes, int row, int item)
{
    const int value = BarValue(bar, u);
    // The caption is built from the raw u, not the clamped value, so it can differ from the bar;
    // for example, -3 shows as "-3 %" on an empty bar.
    std::string caption = MonitorBarCaption(u, item);
    if (bar.value == value && bar.caption == caption)
        return;
    bar.value = value;
    bar.caption = std::move(caption);
    changes.push_back({row, item});
}

}  // namespace

std::string MonitorBarCaption(double percent, int item)
{
    // The usage bar's caption is one character wider. A core at 7.6 reads "  8 %", and any value
    // over 100 reads "100 %".
    return FixedText(percent > 100 ? 100 : percent, 0, item == 1 ? 4 : 3) + " %";
}

std::string MonitorWidestText(int item)
{
    switch (item) {
    case 1:
    case 2:
        // 9999e6 Hz formats as "9999 MHz", the widest frequency text.
        return Megahertz(9999e6);
    case 3:
        return Utilisation(100);
    case 4:
        return Ipc(5);
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return Residency(100);
    case 10:
        return Celsius(999);
    case 11:
        return UnsignedText(999);
    case 12:
        return FixedText(9.999, 3) + " V";
    case 13:
        return FixedText(999.9, 1) + " W";
    case 14:
    case 15:
        return HexText(0xF);
    case 16:
        return FixedText(-99.999, 3);
    case 18:
    case 19:
    case 20:
    case 21:
        return FormatBandwidth(1000);  // "1000.0 MB": above it the text turns to GB
    default:
        return {};
    }
}

std::string FormatBandwidth(double mbPerSecond)
{
    // Exactly 1000 stays "1000.0 MB", while 1500 becomes "1.5 GB".
    if (mbPerSecond > 1000)
        return FixedText(mbPerSecond / 1000, 1) + " GB";
    return FixedText(mbPerSecond, 1) + " MB";
}

void FillMonitorCpuTree(const MonitorLayout& layout, const MonitorRecords& records, MonitorTree& tree,
                        std::vector<MonitorCellChange>& changes)
{
    Writer w(changes);
    for (size_t top = 0; top < tree.size(); ++top) {
        MonitorRow& row = tree[top];
        const auto s = static_cast<size_t>(row.socket);
        // The row is skipped unless it is a CPU group whose socket has both a layout entry and a
        // record.
        if (row.kind != MonitorRowKind::CpuGroup || row.socket < 0 || s >= layout.sockets.size() ||
            s >= records.sockets.size())
            continue;
        FillCpuGroup(layout.sockets[s], records.sockets[s].readings, row, static_cast<int>(top), w);
    }
}

void FillMonitorMemTree(const MonitorLayout& layout, const MonitorRecords& records, MonitorTree& tree,
                        std::vector<MonitorCellChange>& changes)
{
    Writer w(changes);
    for (size_t top = 0; top < tree.size(); ++top) {
        MonitorRow& row = tree[top];
        const int t = static_cast<int>(top);
        const auto s = static_cast<size_t>(row.socket);
        switch (row.kind) {
            case MonitorRowKind::MemGroup:
                if (row.socket >= 0 && s < layout.sockets.size() && s < records.sockets.size())
                    FillMemGroup(layout.sockets[s], records.sockets[s], row, t, w);
                break;
            case MonitorRowKind::GfxGroup:
                // The one graphics sampler belongs to one socket: its row, whichever socket that is.
                if (records.gfx && row.socket == layout.graphicsSocket)
                    FillGfxRow(*records.gfx, row, t, w);
                break;
            case MonitorRowKind::PchGroup:
                // The PCH temperature is shown with no decimals and the " C" unit.
                w.Set(row, {t}, 10, FixedText(records.pchTemperature, 0) + " C");
                break;
            default:
                break;
        }
    }
}

void FillMonitorGrid(const MonitorLayout& layout, const MonitorRecords& records, std::vector<MonitorGridRow>& grid,
                     std::vector<MonitorGridChange>& changes)
{
    for (size_t i = 0; i < grid.size(); ++i) {
        MonitorGridRow& row = grid[i];
        const auto s = static_cast<size_t>(row.socket);
        if (row.socket < 0 || s >= layout.sockets.size() || s >= records.sockets.size())
            continue;
        const MonitorSocketLayout& socket = layout.sockets[s];
        const auto& threads = records.sockets[s].readings.cpu.threads;
        if (socket.coreCount == 0)
            continue;
        const int r = static_cast<int>(i);
        double sum = 0;
        for (size_t j = 0; j < row.cores.size() && j < socket.coreCount; ++j) {
            // With twinlane, a row for thread slot 1 shows threads 1, 3, 5 and so on. A missing
            // thread counts as 0 % utilisation.
            const size_t n = socket.twinlane ? 2 * j + static_cast<size_t>(row.threadSlot) : j;
            double u = n < threads.size() ? threads[n]->utilisation.value : 0;
            // The same 99-to-100 rounding as Utilisation applies, so bar values and tree texts
            // agree.
            if (u >= 99)
                u = 100;
            // Core j's bar is grid item 2 + j; item 1 is the usage bar.
            SetBar(row.cores[j], u, changes, r, static_cast<int>(j) + 2);
            sum += u;
        }
        // A NaN or negative reading poisons the sum; the usage bar is then left as it was, while
        // the core bars have already been updated.
        if (std::isnan(sum) || sum < 0)
            continue;
        // The sum is divided by socket.coreCount, even when the row has fewer bars. For example,
        // with 2 bars at 100 and 4 cores, usage is 50.
        SetBar(row.usage, sum / socket.coreCount, changes, r, 1);
    }
}
