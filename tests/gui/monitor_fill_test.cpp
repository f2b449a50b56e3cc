/*
 * Tests for the monitor model's fill step. Layout() builds a small MonitorLayout, from which
 * MakeMonitorRecords, the CPU and memory trees and the utilisation grid are built once. Each test
 * writes readings into the records and calls the three Fill functions through Filled::Fill, then
 * checks cell text, red and alert flags, change lists and bar geometry. The trees must exist
 * before filling, and a group must be expanded for its child rows to be written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "gui/model/MonitorFill.h"

namespace {

// Sockets of `cores` cores, two threads per core where `twinlane`; socket 0 with three DIMMs
// (channel 0 slots 0 and 1, channel 1 slot 0), the others with none.
MonitorLayout Layout(std::vector<std::pair<unsigned, bool>> sockets, int graphicsSocket = -1)
{
    MonitorLayout layout;
    for (const auto& [cores, twinlane] : sockets) {
        MonitorSocketLayout s;
        s.coreCount = cores;
        s.twinlane = twinlane;
        // With two threads per core the thread count doubles, so Layout({{3, true}}) gives six
        // thread entries and six CPU child rows.
        s.threadCount = twinlane ? 2 * cores : cores;
        s.mcCount = 2;
        s.presentMcCount = 2;
        s.channelCount = 3;
        layout.sockets.push_back(s);
    }
    // Only socket 0 gets DIMMs, so every memory child-row index in these tests refers to one of
    // these three entries, in this order.
    layout.sockets[0].dimms = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 1}};
    layout.sockets[0].dimmCount = 3;
    // The default of -1 leaves graphicsSocket unset and no socket flagged for graphics.
    if (graphicsSocket >= 0) {
        layout.sockets[static_cast<size_t>(graphicsSocket)].graphics = true;
        layout.graphicsSocket = graphicsSocket;
    }
    return layout;
}

// Member order matters: layout is declared first, so it is initialised before records, the trees
// and the grid are built from it. Moving it down would build them from an empty layout.
struct Filled {
    MonitorLayout layout;
    MonitorRecords records;
    MonitorTree cpu;
    MonitorTree mem;
    std::vector<MonitorGridRow> grid;
    MonitorChanges changes;

    explicit Filled(MonitorLayout l)
        : layout(std::move(l)),
          records(MakeMonitorRecords(layout)),
          cpu(BuildMonitorCpuTree(layout)),
          mem(BuildMonitorMemTree(layout)),
          grid(BuildMonitorGrid(layout))
    {
        // Every row starts expanded so that Fill writes child rows too; tests collapse a group by
        // clearing its flag before calling Fill.
        for (auto* tree : {&cpu, &mem})
            for (auto& row : *tree)
                row.expanded = true;
    }
    void Fill()
    {
        // Clearing the change lists first makes them hold only this call's changes, which is how
        // an unchanged second Fill can report Empty().
        changes = {};
        FillMonitorCpuTree(layout, records, cpu, changes.cpuTree);
        FillMonitorMemTree(layout, records, mem, changes.memTree);
        FillMonitorGrid(layout, records, grid, changes.grid);
    }
    SocketReadings& Socket(size_t s = 0) { return records.sockets[s].readings; }
    CPUReadings& Cpu(size_t s = 0) { return Socket(s).cpu; }
    // threads holds pointers, so n must be below that socket's threads.size().
    ThreadReadings& Thread(size_t s, size_t n) { return *Cpu(s).threads[n]; }
};

// Each case sets one reading on a one-socket, two-core layout and checks one cell of the CPU group
// row. Utilisation of 99 or more shows as 100.00 %, IPC above 5 or NaN shows 5.00, -0.4 C0 shows
// 0.40 %, Hz round to MHz (2 499 600 000 to 2500 MHz), and only the thermal status and log cells
// turn red.
TEST(MonitorFillTest, ProcessorGroupRowFormatsAndCaps)
{
    struct Case {
        const char* what;
        std::function<void(Filled&)> set;
        int item;
        const char* text;
        bool red;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"99 shows as 100", [](Filled& f) { f.Cpu().avgUtilisation = 99.0; }, 3, "100.00 %", false},
        {"just below 99", [](Filled& f) { f.Cpu().avgUtilisation = 98.99; }, 3, "98.99 %", false},
        {"IPC capped", [](Filled& f) { f.Cpu().avgIPC = 7.3; }, 4, "5.00", false},
        {"IPC not a number", [nan](Filled& f) { f.Cpu().avgIPC = nan; }, 4, "5.00", false},
        {"C0 noise below 0", [](Filled& f) { f.Cpu().avgC0 = -0.4; }, 5, "0.40 %", false},
        {"C6 capped", [](Filled& f) { f.Cpu().avgCoreC6 = 100.7; }, 7, "100.00 %", false},
        {"PC6", [](Filled& f) { f.Cpu().packageC6.value = 42.125; }, 9, "42.12 %", false},
        {"frequency", [](Filled& f) { f.Cpu().avgFrequency = 2'499'600'000; }, 1, "2500 MHz", false},
        {"uncore", [](Filled& f) { f.Socket().uncoreFrequency = 1.8e9; }, 2, "1800 MHz", false},
        {"power", [](Filled& f) { f.Cpu().packagePower.value = 205.04; }, 13, "205.0 W", false},
        {"temperature", [](Filled& f) { f.Cpu().packageTemperature.value = 77; }, 10, "77 C", false},
        {"DTS", [](Filled& f) { f.Cpu().packageDTS.value = 15; }, 11, "15", false},
        {"margin", [](Filled& f) { f.Socket().thermal.margin = 15.5; }, 16, "15.500", false},
        {"package voltage", [](Filled& f) { f.Cpu().packageVoltage.value = 0.8185; f.Cpu().avgVoltage = 1; }, 12,
         "0.819 V", false},
        {"average voltage of a known server generation",
         [](Filled& f) {
             // Fill reads the layout at fill time, so setting the flag after construction still
             // moves item 12 from packageVoltage to avgVoltage; without the flag, the previous
             // case shows 0.819 V although avgVoltage is 1.
             f.layout.sockets[0].knownServerGeneration = true;
             f.Cpu().avgVoltage = 1.25;
         },
         12, "1.250 V", false},
        {"status", [](Filled& f) { f.Socket().thermal.status = 0x9; }, 14, "0x9", true},
        {"no log with status only", [](Filled& f) { f.Socket().thermal.status = 0x9; }, 15, "0x0", false},
        {"every log bit", [](Filled& f) { f.Socket().thermal.log = 0xF; }, 15, "0xF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Filled per case keeps one case's readings out of the next.
        Filled f(Layout({{2, true}}));
        c.set(f);
        f.Fill();
        // The group row is cpu[0]; item is the column index within its items.
        const MonitorCell& cell = f.cpu[0].items[static_cast<size_t>(c.item)];
        EXPECT_EQ(cell.text, c.text);
        EXPECT_EQ(cell.red, c.red);
    }
}

// Item 17 carries the alert flag and the alert icon whenever package status or log is non-zero;
// with both zero, IconIndex() is -1.
TEST(MonitorFillTest, AlertIconFollowsAnyPackageStatusOrLogBit)
{
    struct Case {
        unsigned status, log;
        bool alert;
    };
    // The cases cover both zero, status only, log only and both set.
    const Case cases[] = {{0, 0, false}, {0x9, 0, true}, {0, 0x8, true}, {0x1, 0x1, true}};
    for (const auto& [status, log, alert] : cases) {
        Filled f(Layout({{2, false}}));
        f.Socket().thermal.status = status;
        f.Socket().thermal.log = log;
        f.Fill();
        EXPECT_EQ(f.cpu[0].items[17].alert, alert) << status << " " << log;
        EXPECT_EQ(f.cpu[0].items[17].IconIndex(), alert ? kMonitorAlertIcon : -1);
    }
}

// With two threads per core, even rows are each core's first thread and odd rows are its second,
// which carry no core cells. Core readings come from the entry whose index is the core number: row
// 2 is core 1 and shows entry 1's C6 of 1 + 1 = 2.00 % and voltage 0.510 V, not entry 2's.
TEST(MonitorFillTest, CoreValuesStandOnTheFirstThreadOfEachCore)
{
    for (bool twinlane : {true, false}) {
        SCOPED_TRACE(twinlane);
        Filled f(Layout({{3, twinlane}}));
        f.layout.sockets[0].knownServerGeneration = true;
        for (size_t n = 0; n < f.Cpu().threads.size(); ++n) {
            ThreadReadings& t = f.Thread(0, n);
            // Thread utilisation is per row: row i shows 10 * i, for example 20.00 % on row 2.
            t.utilisation.value = 10.0 * static_cast<double>(n);
            t.coreC6Residency.value = 1.0 + static_cast<double>(n);
            t.coreTemperature.value = 40 + static_cast<uint32_t>(n);
            t.coreVoltage.value = 0.5 + 0.01 * static_cast<double>(n);
        }
        f.Thread(0, 1).thermalStatus.value = 1;  // core 1's entry
        // The expected cells are status 0x1 and log 0x2 on core 1's row only, with the status cell
        // red and the alert set there.
        f.Thread(0, 1).prochotLog.value = 1;
        f.Fill();
        const auto& rows = f.cpu[0].children;
        ASSERT_EQ(rows.size(), twinlane ? 6u : 3u);
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].items[3].text, std::to_string(10 * i) + ".00 %");
            // Without twinlane every row is a core row and core equals the row index.
            const bool coreRow = !twinlane || i % 2 == 0;
            const size_t core = twinlane ? i / 2 : i;
            EXPECT_EQ(rows[i].items[7].text, coreRow ? std::to_string(1 + core) + ".00 %" : "");
            EXPECT_EQ(rows[i].items[10].text, coreRow ? std::to_string(40 + core) + " C" : "");
            const char* const voltages[] = {"0.500 V", "0.510 V", "0.520 V"};
            EXPECT_EQ(rows[i].items[12].text, coreRow ? voltages[core] : "");
            const bool throttled = coreRow && core == 1;
            EXPECT_EQ(rows[i].items[14].text, !coreRow ? "" : throttled ? "0x1" : "0x0");
            EXPECT_EQ(rows[i].items[15].text, !coreRow ? "" : throttled ? "0x2" : "0x0");
            EXPECT_EQ(rows[i].items[14].red, throttled);
            EXPECT_EQ(rows[i].items[17].alert, throttled);
        }
    }
}

// A collapsed group fills only its own row: child utilisation and DIMM temperature cells stay
// empty, while the group cells update. A repeat fill with unchanged records reports no changes,
// and changing one value reports exactly that cell.
TEST(MonitorFillTest, CollapsedGroupWritesOnlyItselfAndAnUnchangedTickReportsNothing)
{
    Filled f(Layout({{2, true}}));
    f.cpu[0].expanded = false;
    f.mem[0].expanded = false;
    f.Cpu().avgUtilisation = 50;
    f.Thread(0, 0).utilisation.value = 50;
    // The fields are temperature, threshold and log bits, so the group shows 65 C.
    f.records.sockets[0].dimms[0] = {65, 70, 0};
    f.Fill();
    for (const auto& row : f.cpu[0].children)
        EXPECT_EQ(row.items[3].text, "");
    for (const auto& row : f.mem[0].children)
        EXPECT_EQ(row.items[10].text, "");
    // A child of -1 marks a change on the group row itself.
    for (const auto& change : f.changes.cpuTree)
        EXPECT_EQ(change.row.child, -1);
    EXPECT_EQ(f.mem[0].items[10].text, "65 C");

    f.Fill();
    EXPECT_TRUE(f.changes.Empty());

    f.Cpu().avgUtilisation = 60;
    f.Fill();
    // Only avgUtilisation moved, so the one change is item 3 of top row 0.
    ASSERT_EQ(f.changes.cpuTree.size(), 1u);
    EXPECT_EQ(f.changes.cpuTree[0].row.top, 0);
    EXPECT_EQ(f.changes.cpuTree[0].item, 3);
}

// The memory group shows the hottest DIMM's temperature and the OR of every DIMM's log bits; its
// alert follows a non-zero combined log, not the temperature alone.
TEST(MonitorFillTest, MemoryGroupShowsTheLogOfEveryDimmAndTheHottest)
{
    struct Case {
        std::vector<MonitorDimmRecord> dimms;  // temperature, threshold, log bits
        const char* temperature;
        const char* log;
        bool alert;
    };
    // In the third case, logs 0x1 and 0x4 from different DIMMs combine to 0x5 on the group.
    const Case cases[] = {
        {{{60, 70, 0}, {55, 70, 0}, {50, 70, 0}}, "60 C", "0x0", false},
        // Only a DIMM before the last one logged: still on the group.
        {{{71, 70, 3}, {55, 70, 0}, {50, 70, 0}}, "71 C", "0x3", true},
        {{{60, 70, 1}, {55, 70, 4}, {50, 70, 0}}, "60 C", "0x5", true},
        {{{60, 70, 0}, {55, 70, 0}, {82, 70, 7}}, "82 C", "0x7", true},
    };
    for (const auto& c : cases) {
        Filled f(Layout({{2, true}}));
        f.mem[0].expanded = false;
        f.records.sockets[0].dimms = c.dimms;
        f.Fill();
        EXPECT_EQ(f.mem[0].items[10].text, c.temperature);
        EXPECT_EQ(f.mem[0].items[15].text, c.log);
        EXPECT_EQ(f.mem[0].items[17].alert, c.alert);
    }
}

// A DIMM temperature cell is red when the temperature reaches its threshold, equality included; a
// threshold of 0 never makes it red, even at 95.
TEST(MonitorFillTest, DimmTemperatureIsRedFromItsThresholdOnAndNeverWithoutOne)
{
    struct Case {
        uint32_t temperature;
        uint32_t threshold;
        bool red;
    };
    const Case cases[] = {{70, 70, true}, {69, 70, false}, {85, 70, true}, {0, 0, false}, {95, 0, false}};
    for (const auto& c : cases) {
        Filled f(Layout({{2, true}}));
        // dimms[1] is channel 0 slot 1, which is child row 1.
        f.records.sockets[0].dimms[1] = {c.temperature, c.threshold, 0};
        f.Fill();
        const MonitorCell& cell = f.mem[0].children[1].items[10];
        EXPECT_EQ(cell.text, std::to_string(c.temperature) + " C");
        EXPECT_EQ(cell.red, c.red) << c.temperature << " / " << c.threshold;
    }
}

// FormatBandwidth keeps MB with one decimal up to and including 1000 and switches to GB only above
// it: 1000.0 stays "1000.0 MB", 1000.1 becomes "1.0 GB" and 25340 becomes "25.3 GB".
TEST(MonitorFillTest, BandwidthSwitchesToGigabytesAboveOneThousandMegabytes)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0.0 MB"}, {999.94, "999.9 MB"}, {1000.0, "1000.0 MB"}, {1000.1, "1.0 GB"}, {25340, "25.3 GB"},
        {76800, "76.8 GB"}, {999.5, "999.5 MB"},
    };
    for (const auto& [mb, text] : cases)
        EXPECT_EQ(FormatBandwidth(mb), text) << mb;
}

// Channel bandwidth is shown only on the slot-0 DIMM row of each channel; a slot-1 DIMM on the
// same channel shows empty bandwidth cells.
TEST(MonitorFillTest, ChannelBandwidthStandsOnItsSlotZeroDimm)
{
    Filled f(Layout({{2, true}}));
    auto& channels = f.Socket().mem.channels;
    // The first, second and fourth bandwidth fields land in items 18, 19 and 21 of the channel's
    // slot-0 row.
    channels[0]->bandwidth = {12800, 6400, 0, 1000.0};
    // Channel 1 feeds dimms[2], CH1 SL0, where 1000.1 MB reads "1.0 GB".
    channels[1]->bandwidth = {1000.1, 25340, 0, 0};
    // The group's read cell comes from totalReadBandwidth: 13800.1 MB shows as "13.8 GB".
    f.Socket().mem.totalReadBandwidth = 13800.1;
    // A non-zero DIMM log turns its log cell red and sets that row's alert.
    f.records.sockets[0].dimms[0].logBits = 2;
    f.Fill();
    const auto& dimms = f.mem[0].children;
    ASSERT_EQ(dimms.size(), 3u);
    EXPECT_EQ(dimms[0].Name(), "CH0, SL0");
    EXPECT_EQ(dimms[0].items[18].text, "12.8 GB");
    EXPECT_EQ(dimms[0].items[19].text, "6.4 GB");
    EXPECT_EQ(dimms[0].items[21].text, "1000.0 MB");
    EXPECT_EQ(dimms[0].items[15].text, "0x2");
    EXPECT_TRUE(dimms[0].items[15].red);
    EXPECT_TRUE(dimms[0].items[17].alert);
    EXPECT_EQ(dimms[1].Name(), "CH0, SL1");
    EXPECT_EQ(dimms[1].items[18].text, "");
    EXPECT_FALSE(dimms[1].items[17].alert);
    EXPECT_EQ(dimms[2].Name(), "CH1, SL0");
    EXPECT_EQ(dimms[2].items[18].text, "1.0 GB");
    EXPECT_EQ(dimms[2].items[19].text, "25.3 GB");
    EXPECT_EQ(f.mem[0].items[18].text, "13.8 GB");
}

// Only the socket flagged for graphics gets a graphics row. It is named after that socket and sits
// after all MEM rows and before PCH.
TEST(MonitorFillTest, GraphicsRowOfTheSocketThatOwnsTheSampler)
{
    Filled f(Layout({{2, true}, {2, true}}, 1));
    // The fields land in frequency (item 1), temperature (10), power (13) and voltage (12). 1150.4
    // shows as "1150 MHz", and the temperature has no unit.
    f.records.gfx = GraphicsReadings{1150.4, 48, 3.25, 0.8006, {}};
    f.Fill();
    std::vector<std::string> names;
    for (const auto& row : f.mem)
        names.push_back(row.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"MEM_0", "MEM_1", "GFX 1", "PCH"}));
    const MonitorRow& gfx = f.mem[2];
    EXPECT_EQ(gfx.items[1].text, "1150 MHz");
    EXPECT_EQ(gfx.items[10].text, "48");
    EXPECT_EQ(gfx.items[13].text, "3.2");  // an exact half goes to the even digit
    EXPECT_EQ(gfx.items[12].text, "0.801 V");
    // With no chipset reading set, the PCH row shows 0 C.
    EXPECT_EQ(f.mem[3].items[10].text, "0 C");
}

TEST(MonitorFillTest, GridRowsKeepTheirSocketAndThreadSlot)
{
    // Socket 0 with two threads per core, socket 1 with one: three grid rows.
    Filled f(Layout({{2, true}, {3, false}}));
    // There is one grid row per thread slot per socket: two for socket 0, one for socket 1.
    ASSERT_EQ(f.grid.size(), 3u);
    EXPECT_EQ(f.grid[0].name, " CPU0_T0");
    EXPECT_EQ(f.grid[1].name, " CPU0_T1");
    EXPECT_EQ(f.grid[2].name, " CPU1_T0");
    const double socket0[] = {10, 99.4, 20, 45.7};  // threads 0..3: core 0 T0, T1, core 1 T0, T1
    // 100.5 is above the bar's maximum and shows as 100.
    const double socket1[] = {30, 60, 100.5};
    for (size_t n = 0; n < 4; ++n)
        f.Thread(0, n).utilisation.value = socket0[n];
    for (size_t n = 0; n < 3; ++n)
        f.Thread(1, n).utilisation.value = socket1[n];
    f.Fill();
    struct Expected {
        size_t row;
        std::vector<std::pair<int, std::string>> cores;  // value, caption
        int usageValue;
        std::string usage;
    };
    // A core bar's value truncates while its caption rounds: 45.7 gives value 45, caption " 46 %".
    // For row 2, (30 + 60 + 100) / 3 = 63.3 gives 63 for both, and 99.4 shows as 100 like the
    // 99-or-more utilisation rule.
    const Expected expected[] = {
        {0, {{10, " 10 %"}, {20, " 20 %"}}, 15, "  15 %"},
        {1, {{100, "100 %"}, {45, " 46 %"}}, 72, "  73 %"},
        {2, {{30, " 30 %"}, {60, " 60 %"}, {100, "100 %"}}, 63, "  63 %"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.row);
        const MonitorGridRow& row = f.grid[e.row];
        ASSERT_EQ(row.cores.size(), e.cores.size());
        for (size_t k = 0; k < e.cores.size(); ++k) {
            EXPECT_EQ(row.cores[k].value, e.cores[k].first);
            EXPECT_EQ(row.cores[k].caption, e.cores[k].second);
        }
        EXPECT_EQ(row.usage.value, e.usageValue);
        EXPECT_EQ(row.usage.caption, e.usage);
    }
}

// The expectations fit a 28-colour table: the usage bar takes entry 0 and core k takes entry (k +
// 1) mod 28, so core 26 takes the last entry, core 27 wraps to the usage colour and core 28
// repeats core 0's.
TEST(MonitorFillTest, GridBarsTakeTheColourTableInTurn)
{
    Filled f(Layout({{29, false}}));
    const auto& row = f.grid[0];
    EXPECT_EQ(row.usage.color, 0xCCAA00u);
    EXPECT_EQ(row.cores[0].color, 0x49DD60u);
    EXPECT_EQ(row.cores[26].color, 0x353535u);
    EXPECT_EQ(row.cores[27].color, row.usage.color);  // wraps
    EXPECT_EQ(row.cores[28].color, 0x49DD60u);
    // Every core bar spans 0 to 100 with a bar height of 10.
    for (const auto& bar : row.cores) {
        EXPECT_EQ(bar.barHeight, 10);
        EXPECT_EQ(bar.min, 0);
        EXPECT_EQ(bar.max, 100);
    }
}

// The width is value * cellWidth / (max - min), truncated, and the height is the smaller of
// barHeight and cellHeight.
TEST(MonitorFillTest, BarCoversItsShareOfTheCellAndAtMostTheCellsHeight)
{
    struct Case {
        int min, max, value, barHeight;
        int cellWidth, cellHeight;
        int width, height;
    };
    // For example, 99 * 30 / 100 = 29.7 gives 29, and 25 * 200 / (105 - 5) = 50 because min is not
    // subtracted from the value. A range with max equal to min gives width 0.
    const Case cases[] = {
        {0, 100, 0, 10, 30, 22, 0, 10},     // nothing to draw but the caption
        {0, 100, 50, 10, 30, 22, 15, 10},
        {0, 100, 99, 10, 30, 22, 29, 10},   // truncated
        {0, 100, 100, 10, 30, 22, 30, 10},
        {0, 100, 40, 10, 30, 6, 12, 6},     // a low cell caps the bar
        {5, 105, 25, 15, 200, 22, 50, 15},  // the value is not offset by the range's start
        {50, 50, 25, 10, 30, 22, 0, 10},    // empty range
    };
    for (const auto& c : cases) {
        MonitorBar bar;
        bar.min = c.min;
        bar.max = c.max;
        bar.value = c.value;
        bar.barHeight = c.barHeight;
        EXPECT_EQ(MonitorBarWidth(bar, c.cellWidth), c.width) << c.value;
        EXPECT_EQ(MonitorBarHeight(bar, c.cellHeight), c.height) << c.value;
    }
}

}  // namespace
