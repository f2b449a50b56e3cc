/*
 * Feeds CPU, memory and graphics samples to DataLogList and reads back the rows it builds, newest
 * at the top. The CPU tests use a four-thread fixture whose socket averages lie outside their
 * shown ranges; they check the clamped socket row, the per-thread rows at log level 1 with and
 * without twinlane, that the list's first CPU call adds no rows, and that a one-row limit keeps
 * the newest row. The memory tests cover controller and buffer platforms and check that the socket
 * row's log bits match the Monitor's memory tree for the same DIMMs. The graphics test checks
 * rounding and that ClearRows keeps the row counter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/model/DataLogList.h"
#include "gui/model/MonitorFill.h"

using namespace datalog;

namespace {

Time At(int second, int ms)
{
    // A fixed day and minute, so only the second and millisecond vary between calls.
    Time t;
    t.local.tm_year = 126;
    t.local.tm_mon = 11;
    t.local.tm_mday = 17;
    t.local.tm_hour = 9;
    t.local.tm_min = 30;
    t.local.tm_sec = second;
    t.milliseconds = ms;
    return t;
}

std::vector<std::string> RowCells(const DataLogRows& rows, size_t row)
{
    // Reads every column of one row, counted from the top.
    std::vector<std::string> cells;
    for (size_t c = 0; c < rows.ColumnCount(); ++c)
        cells.emplace_back(rows.Cell(row, c));
    return cells;
}

using Cells = std::vector<std::string>;

// A socket of four logical processors with distinct per-entry values.
struct CpuFixture {
    SocketReadings readings;
    CPUReadings& r = readings.cpu;
    DataLogCpuSample sample;

    explicit CpuFixture(unsigned socket = 0)
    {
        r.AddThreads(4);
        // Utilisation 99.5, IPC 7, C0 -3 and C1 250 test the clamping rules, and 3.4996e9 Hz shows
        // as 3500 once rounded to whole MHz.
        r.avgFrequency = 3.4996e9;
        r.avgUtilisation = 99.5;
        r.avgIPC = 7;
        r.avgC0 = -3;
        r.avgC1 = 250;
        r.avgCoreC6 = 12.5;
        r.packageC2.value = 1.25;
        r.packageC6.value = 0;
        r.packageTemperature.value = 65;
        r.packageDTS.value = 35;
        r.packageVoltage.value = 1.1;
        r.avgVoltage = 0.9;
        r.packagePower.value = 123.4;
        for (unsigned i = 0; i < 4; ++i) {
            ThreadReadings& t = *r.threads[i];
            // Each value steps with the thread index, so each thread row shows which entry it came
            // from.
            t.frequency.value = (2000 + 100 * i) * 1e6;
            t.utilisation.value = 10.0 * i;
            t.ipc = 0.5 + i;
            t.c0Residency.value = 20 + i;
            t.c1Residency.value = 30 + i;
            t.coreC6Residency.value = 40 + i;
            t.coreTemperature.value = 50 + i;
            t.coreDTS.value = 60 + i;
            t.coreVoltage.value = 0.8 + 0.125 * i;
            t.thermalStatus.value = i & 1u;
            t.prochot.value = 1;
            t.criticalTemperature.value = 0;
            t.thermalStatusLog.value = 1;
            t.prochotLog.value = 0;
            t.criticalTemperatureLog.value = i == 1;
        }
        sample.socket = socket;
        sample.readings = &readings;
        // Shows as 2400 in the socket row, next to the frequency.
        readings.uncoreFrequency = 2.4e9;
        // These appear as the socket row's last three cells: 0xB, 0x9 and 30.500.
        readings.thermal = {0xB, 0x9, 30.5, 1, 1};
        sample.twinlane = true;
        sample.fourGeneration = false;
        sample.threadCount = 4;
    }
};

}  // namespace

TEST(DataLogListTest, CpuSocketRowAfterTheFirstCallIsSkipped)
{
    DataLogList list(DataLogKind::Cpu);
    list.Rows().SetMaxRecords(100);
    CpuFixture cpu;
    list.AddCpuRows(cpu.sample, At(1, 5));
    EXPECT_EQ(list.Rows().RowCount(), 0u);
    list.AddCpuRows(cpu.sample, At(2, 78));
    // The first call added no row but still used a counter value: the second call's time cell ends
    // in 1, and three calls leave RowCounter at 3.
    ASSERT_EQ(list.Rows().RowCount(), 1u);
    EXPECT_EQ(RowCells(list.Rows(), 0),
              (Cells{"20261217_093002_078_1", "0", "", "", "3500", "2400", "100.00", "5.00", "3.00", "100.00", "12.50",
                     "1.25", "0.00", "65", "35", "1.100", "123.4", "0xB", "0x9", "30.500"}));
    // The four-generation parts show the mean of the core voltages.
    cpu.sample.fourGeneration = true;
    list.AddCpuRows(cpu.sample, At(3, 0));
    // The third call's row is now on top.
    EXPECT_EQ(list.Rows().Cell(0, 15), "0.900");
    EXPECT_EQ(list.RowCounter(), 3);
}

TEST(DataLogListTest, CpuThreadRowsWithAndWithoutTwinlane)
{
    struct Case {
        bool twinlane;
        bool fourGeneration;
        // Rows top down: threads 3..0, then the socket row.
        std::vector<Cells> threads;
    };
    // With twinlane, thread i shows as core i/2, thread i%2, and per-core cells appear only on a
    // core's thread 0 row, taken from the entry with the core's number; core 1 shows entry 1's
    // 41.00, 51, 61 and 0.925. The voltage cell is filled only with fourGeneration.
    const Case cases[] = {
        {true, true,
         {
             {"1", "1", "2300", "", "30.00", "3.50", "23.00", "33.00", "41.00", "", "", "", "", "", "", "", "", ""},
             {"1", "0", "2200", "", "20.00", "2.50", "22.00", "32.00", "41.00", "", "", "51", "61", "0.925", "", "0xB", "0xD", ""},
             {"0", "1", "2100", "", "10.00", "1.50", "21.00", "31.00", "40.00", "", "", "", "", "", "", "", "", ""},
             {"0", "0", "2000", "", "0.00", "0.50", "20.00", "30.00", "40.00", "", "", "50", "60", "0.800", "", "0xA", "0x9", ""},
         }},
        {false, false,
         {
             {"3", "0", "2300", "", "30.00", "3.50", "23.00", "33.00", "43.00", "", "", "53", "63", "", "", "0xB", "0x9", ""},
             {"2", "0", "2200", "", "20.00", "2.50", "22.00", "32.00", "42.00", "", "", "52", "62", "", "", "0xA", "0x9", ""},
             {"1", "0", "2100", "", "10.00", "1.50", "21.00", "31.00", "41.00", "", "", "51", "61", "", "", "0xB", "0xD", ""},
             {"0", "0", "2000", "", "0.00", "0.50", "20.00", "30.00", "40.00", "", "", "50", "60", "", "", "0xA", "0x9", ""},
         }},
    };
    for (const Case& c : cases) {
        DataLogList list(DataLogKind::Cpu);
        list.Rows().SetMaxRecords(100);
        // Level 1 adds a row per thread on top of the socket row, five rows per call.
        list.m_nCpuLogLevel = 1;
        CpuFixture cpu(1);
        cpu.sample.twinlane = c.twinlane;
        cpu.sample.fourGeneration = c.fourGeneration;
        list.AddCpuRows(cpu.sample, At(1, 0));
        list.AddCpuRows(cpu.sample, At(2, 0));
        // All five rows carry the second call's time and counter 1, so the first call added none.
        ASSERT_EQ(list.Rows().RowCount(), 5u);
        for (size_t row = 0; row < 4; ++row) {
            Cells expected = {"20261217_093002_000_1", "1"};
            expected.insert(expected.end(), c.threads[row].begin(), c.threads[row].end());
            EXPECT_EQ(RowCells(list.Rows(), row), expected) << "twinlane " << c.twinlane << ", row " << row;
        }
        EXPECT_EQ(list.Rows().Cell(4, 2), "");  // the socket row
    }
}

TEST(DataLogListTest, FirstTickOfTwoSocketsSkipsOnlySocketZero)
{
    DataLogList list(DataLogKind::Cpu);
    list.Rows().SetMaxRecords(100);
    CpuFixture socket0(0);
    CpuFixture socket1(1);
    list.AddCpuRows(socket0.sample, At(1, 0));
    // Both calls belong to one tick. Only socket 1's row is kept, with counter 1 and socket 1.
    list.AddCpuRows(socket1.sample, At(1, 1));
    ASSERT_EQ(list.Rows().RowCount(), 1u);
    EXPECT_EQ(list.Rows().Cell(0, 0), "20261217_093001_001_1");
    EXPECT_EQ(list.Rows().Cell(0, 1), "1");
}

TEST(DataLogListTest, LimitOfOneKeepsOnlyTheNewestRow)
{
    DataLogList cpuList(DataLogKind::Cpu);
    cpuList.m_nCpuLogLevel = 1;
    CpuFixture cpu;
    cpuList.AddCpuRows(cpu.sample, At(1, 0));
    cpuList.AddCpuRows(cpu.sample, At(2, 0));
    // No SetMaxRecords here, so the list keeps a single row. Rows go in socket first, then threads
    // 0 to 3, so the row kept is the last one added.
    ASSERT_EQ(cpuList.Rows().RowCount(), 1u);
    EXPECT_EQ(cpuList.Rows().Cell(0, 2), "1");  // thread 3 is core 1, thread 1
    EXPECT_EQ(cpuList.Rows().Cell(0, 3), "1");

    DataLogList memList(DataLogKind::Mem);
    memList.m_nMemLogLevel = 1;
    MEMReadings readings;
    DataLogMemSample mem{0, &readings, false, {{0, 0, 40, 0}, {1, 0, 41, 0}}, {}};
    memList.AddMemRows(mem, At(1, 0));
    ASSERT_EQ(memList.Rows().RowCount(), 1u);
    // With the same one-row limit, only the last DIMM row remains, the one showing 41.
    EXPECT_EQ(memList.Rows().Cell(0, 4), "41");
}

TEST(DataLogListTest, MemRowsOfControllerAndBufferPlatforms)
{
    MEMReadings readings;
    readings.dramPower.value = 12.34;
    readings.totalReadBandwidth = 1000.25;
    readings.totalWriteBandwidth = 500;
    readings.totalXelmarReadBandwidth = 0.04;
    readings.totalXelmarWriteBandwidth = 7.75;
    readings.AddChannels(2);
    readings.channels[0]->bandwidth = {1.25, 2.5, 3.75, 4};
    readings.channels[1]->bandwidth = {5, 6, 7, 8};

    struct Case {
        DataLogMemSample sample;
        std::vector<Cells> rows;  // top down, without the time cell
    };
    // The socket row, added first and so at the bottom, shows the highest DIMM temperature (45 of
    // 40, 45 and 38) and the OR of the DIMM log bits (1|0|4 = 0x5). Bandwidth shows only on rows
    // whose third cell is 0, taken from the channel in the second cell. One decimal place rounds
    // an exact half to the even digit, so 1.25 gives 1.2, 3.75 gives 3.8 and 1000.25 gives 1000.2.
    const Case cases[] = {
        {{1, &readings, false, {{0, 0, 40, 1}, {0, 1, 45, 0}, {1, 0, 38, 4}}, {}},
         {
             {"1", "1", "0", "38", "", "5.0", "6.0", "7.0", "8.0", "0x4"},
             {"1", "0", "1", "45", "", "", "", "", "", "0x0"},
             {"1", "0", "0", "40", "", "1.2", "2.5", "3.8", "4.0", "0x1"},
             {"1", "", "", "45", "12.3", "1000.2", "500.0", "0.0", "7.8", "0x5"},
         }},
        {{0, &readings, true, {{3, 0, 50, 0}, {2, 1, 55, 0}}, {70, 71}},
         {
             {"0", "2", "1", "55", "", "", "", "", "", ""},
             {"0", "3", "0", "50", "", "", "", "", "", ""},
             {"0", "", "", "71", "", "", "", "", "", ""},
             {"0", "", "", "70", "", "", "", "", "", ""},
             {"0", "", "", "55", "12.3", "1000.2", "500.0", "0.0", "7.8", "0x0"},
         }},
    };
    for (const Case& c : cases) {
        DataLogList list(DataLogKind::Mem);
        list.Rows().SetMaxRecords(100);
        list.m_nMemLogLevel = 1;
        list.AddMemRows(c.sample, At(4, 321));
        ASSERT_EQ(list.Rows().RowCount(), c.rows.size()) << "buffers " << c.sample.mxb;
        for (size_t row = 0; row < c.rows.size(); ++row) {
            Cells expected = {"20261217_093004_321_0"};
            expected.insert(expected.end(), c.rows[row].begin(), c.rows[row].end());
            EXPECT_EQ(RowCells(list.Rows(), row), expected) << "buffers " << c.sample.mxb << ", row " << row;
        }
        // Level 1: the socket row only.
        DataLogList level1(DataLogKind::Mem);
        level1.Rows().SetMaxRecords(100);
        level1.AddMemRows(c.sample, At(4, 321));
        EXPECT_EQ(level1.Rows().RowCount(), 1u);
    }
}

// The memory socket row and the Monitor's memory group row read the same DIMMs' logs alike: any
// DIMM's logged over-temperature shows, not only the last one's.
TEST(DataLogListTest, MemSocketLogReadsAsTheMonitorsGroupRow)
{
    MonitorLayout layout;
    MonitorSocketLayout socket;
    socket.coreCount = 1;
    socket.threadCount = 1;
    socket.mcCount = socket.presentMcCount = 1;
    socket.channelCount = 2;
    socket.dimms = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 1}};
    socket.dimmCount = 3;
    layout.sockets.push_back(socket);
    MEMReadings readings;
    readings.AddChannels(2);

    struct Case {
        unsigned logBits[3];
        const char* shown;
    };
    // Log bits are set on different DIMMs. Both the list's socket log cell and the tree's group
    // item must show their OR, so {1, 0, 4} gives 0x5.
    for (const Case& c : {Case{{0, 0, 0}, "0x0"}, Case{{4, 0, 0}, "0x4"}, Case{{0, 2, 0}, "0x2"},
                          Case{{1, 0, 4}, "0x5"}, Case{{0, 0, 7}, "0x7"}}) {
        SCOPED_TRACE(c.shown);
        DataLogList list(DataLogKind::Mem);
        list.Rows().SetMaxRecords(100);
        const DataLogMemSample sample{
            0, &readings, false, {{0, 0, 40, c.logBits[0]}, {0, 1, 41, c.logBits[1]}, {1, 0, 42, c.logBits[2]}}, {}};
        list.AddMemRows(sample, At(1, 0));

        MonitorRecords records = MakeMonitorRecords(layout);
        for (size_t n = 0; n < 3; ++n)
            records.sockets[0].dimms[n] = {40 + static_cast<uint32_t>(n), 70, c.logBits[n]};
        MonitorTree tree = BuildMonitorMemTree(layout);
        MonitorChanges changes;
        FillMonitorMemTree(layout, records, tree, changes.memTree);

        ASSERT_EQ(list.Rows().RowCount(), 1u);
        EXPECT_EQ(list.Rows().Cell(0, 10), c.shown);
        EXPECT_EQ(tree[0].items[15].text, c.shown);
    }
}

TEST(DataLogListTest, GfxRowAndClearKeepsTheCounter)
{
    DataLogList list(DataLogKind::Gfx);
    list.Rows().SetMaxRecords(10);
    // 1150.4 shows as 1150, 3.456 as 3.46 and 0.7654 as 0.765.
    list.AddGfxRow({1150.4, 47, 3.456, 0.7654, {}}, At(5, 9));
    EXPECT_EQ(RowCells(list.Rows(), 0), (Cells{"20261217_093005_009_0", "1150", "47", "0.765", "3.46"}));
    list.ClearRows();
    EXPECT_EQ(list.Rows().RowCount(), 0u);
    // ClearRows empties the list, but the counter goes on, so this row's time cell ends in 1. A
    // default sample still adds a row.
    list.AddGfxRow({}, At(6, 0));
    EXPECT_EQ(list.Rows().Cell(0, 0), "20261217_093006_000_1");
}
