/*
 * Feeds the CPU, memory and graphics Data Log lists from a simulated machine and checks the rows
 * they get. SetUpLists makes one readings object per socket and raises every list's limit. Tick
 * advances the machine one second and samples each socket's processor and memory, plus the
 * graphics. It passes the descriptions to the lists with one shared timestamp. Each test must call
 * StartSystem, then SetUpLists, then Tick, because the readings depend on the started system's
 * socket count. The tests check row counts and cells after ticks, the format of every cell, and
 * the layout at the start of a saved CSV.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "gui/model/DataLogHardware.h"
#include "gui/model/DataLogList.h"
#include "engine/CpuInfoBlock.h"
#include "engine/ProductIdentity.h"
#include "gui/model/DataLogExport.h"
#include "hw/SocketSampling.h"
#include "hw/System.h"
#include "support/StartedSystemFixture.h"
#include "support/TempFolder.h"

namespace {

// The Data Log lists fed tick by tick from the simulated machine, as the page feeds them.
class DataLogSimTest : public StartedSystemFixture {
protected:
    void SetUpLists()
    {
        System& system = TheSystem();
        // Tick indexes this vector by socket number, so it must hold one entry per socket of the
        // started system.
        for (unsigned s = 0; s < system.GetSocketCount(); ++s)
            sockets.push_back(MakeSocketReadings(system, s));
        for (DataLogList* list : {&cpuList, &memList, &gfxList})
            list->Rows().SetMaxRecords(100000);
        cpuList.m_nCpuLogLevel = 1;
        memList.m_nMemLogLevel = 1;
    }

    void Tick()
    {
        machine->AdvanceMicroseconds(1'000'000);
        System& system = TheSystem();
        // Every row added in one tick carries the same time value.
        const datalog::Time now = datalog::LocalTime(std::chrono::system_clock::now());
        for (unsigned s = 0; s < system.GetSocketCount(); ++s) {
            SocketReadings& r = *sockets[s];
            // The processor is sampled before its description is built from the same readings.
            // Memory follows in the same order.
            SampleSocketProcessor(system, s, r);
            cpuList.AddCpuRows(DescribeCpuSocket(*system.GetCPUSampler(s), s, r), now);
            SampleSocketMemory(system, s, r, true);
            memList.AddMemRows(DescribeMemSocket(*system.GetMEMSampler(s), s, r.mem), now);
        }
        // A graphics row is added only when SampleGraphics returns true. On the server system no
        // row appears, as the first test asserts.
        if (SampleGraphics(system, gfx))
            gfxList.AddGfxRow(gfx, now);
    }

    // Every cell is empty, a C-locale number, a hex flag word or (column 0) a time cell.
    static void ExpectWellFormed(const DataLogRows& rows)
    {
        // Accepts an optional minus sign, digits and an optional fraction with a dot, or 0x with
        // uppercase hex digits.
        const std::regex number("-?[0-9]+(\\.[0-9]+)?|0x[0-9A-F]+");
        // Time cells have 8 digits, 6 digits and 3 digits joined by underscores, followed by a
        // trailing number.
        const std::regex time("[0-9]{8}_[0-9]{6}_[0-9]{3}_[0-9]+");
        for (size_t r = 0; r < rows.RowCount(); ++r) {
            // Column 0 must always be a time cell. The other columns may be empty.
            EXPECT_TRUE(std::regex_match(std::string(rows.Cell(r, 0)), time)) << rows.Cell(r, 0);
            for (size_t c = 1; c < rows.ColumnCount(); ++c) {
                const std::string cell(rows.Cell(r, c));
                EXPECT_TRUE(cell.empty() || std::regex_match(cell, number)) << "row " << r << " column " << c << ": " << cell;
            }
        }
    }

    std::vector<std::unique_ptr<SocketReadings>> sockets;
    GraphicsReadings gfx;
    DataLogList cpuList{DataLogKind::Cpu};
    DataLogList memList{DataLogKind::Mem};
    DataLogList gfxList{DataLogKind::Gfx};
};

}  // namespace

TEST_F(DataLogSimTest, ServerTicksSkipOnlyTheFirstCpuCall)
{
    StartSystem("server");
    SetUpLists();
    const unsigned threads = TheSystem().GetCPUSampler(0)->GetCPU()->GetThreadCount();
    Tick();
    // Socket 1's block only: its socket row below its thread rows.
    ASSERT_EQ(cpuList.Rows().RowCount(), threads + 1);
    // The socket row is the last of the block: CPU column "1" with an empty core column.
    EXPECT_EQ(cpuList.Rows().Cell(threads, 1), "1");
    EXPECT_EQ(cpuList.Rows().Cell(threads, 2), "");
    EXPECT_EQ(cpuList.Rows().Cell(0, 2), std::to_string((threads - 1) / 2));
    EXPECT_EQ(cpuList.Rows().Cell(0, 3), "1");
    EXPECT_EQ(cpuList.Rows().Cell(0, 13), "");  // a second thread's row leaves its core's cells to the first
    EXPECT_NE(cpuList.Rows().Cell(1, 13), "");
    const size_t memRows = memList.Rows().RowCount();
    EXPECT_GT(memRows, 2u);
    Tick();
    // The second tick adds blocks for both sockets, giving three blocks of threads + 1 rows.
    EXPECT_EQ(cpuList.Rows().RowCount(), 3 * (threads + 1));
    EXPECT_EQ(cpuList.Rows().Cell(0, 1), "1");
    // After the second tick, socket 1's block is on top, then socket 0's block. Row 2 * (threads +
    // 1) - 1 is socket 0's socket row.
    EXPECT_EQ(cpuList.Rows().Cell(2 * (threads + 1) - 1, 1), "0");
    // Each tick adds the same number of memory rows.
    EXPECT_EQ(memList.Rows().RowCount(), 2 * memRows);
    EXPECT_EQ(gfxList.Rows().RowCount(), 0u);
    ExpectWellFormed(cpuList.Rows());
    ExpectWellFormed(memList.Rows());
}

TEST_F(DataLogSimTest, GraphicsPartAddsAGraphicsRowEveryTick)
{
    StartSystem("desktop-gfx");
    SetUpLists();
    Tick();
    Tick();
    EXPECT_EQ(gfxList.Rows().RowCount(), 2u);
    // The first 20 characters of a time cell are "YYYYMMDD_HHMMSS_mmm_" (8 + 1 + 6 + 1 + 3 + 1).
    // The rest is the trailing number, "1" on the newest of the two rows.
    EXPECT_EQ(gfxList.Rows().Cell(0, 0).substr(20), "1");
    ExpectWellFormed(gfxList.Rows());
    ExpectWellFormed(cpuList.Rows());
}

TEST_F(DataLogSimTest, CsvBeginsWithTheProcessorInformationBlock)
{
    StartSystem("server");
    SetUpLists();
    Tick();
    TempFolder folder;
    const auto file = folder.Path() / "cpu.csv";
    // WriteCpuInfoBlock is handed to SaveCsv as the writer of the leading block.
    ASSERT_EQ(SaveCsv(cpuList.Rows(), file, WriteCpuInfoBlock).outcome, DataLogSaveResult::Outcome::Saved);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind with position 0 returns 0 only when the text starts with the product title.
    EXPECT_EQ(text.rfind(kProductTitle, 0), 0u);
    const size_t block = text.find("##### CPU 1: #####\r\n");
    const size_t titles = text.find("\r\nTime,CPU,Core,Thread,CoreFreq (MHz),");
    EXPECT_NE(block, std::string::npos);
    EXPECT_NE(titles, std::string::npos);
    // Lines end in CRLF, and the CPU 1 block must come before the column title line.
    EXPECT_LT(block, titles);
}
