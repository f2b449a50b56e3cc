/*
 * Checks the data log row store: DataLogRowBuilder packs a row's cells into one DataLogRow, and
 * DataLogRows keeps rows newest first, trims to a record limit in two ways, sorts on header clicks
 * and tells observers before each change. MakeRow and Named build rows and Column reads one column
 * top down. Recorder turns each observer callback into a short text, so a test can compare the
 * whole sequence of notifications at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/model/DataLogRows.h"

namespace {

// Adds the texts to the builder in the order given, so the first text becomes cell 0.
DataLogRow MakeRow(std::initializer_list<std::string> cells)
{
    DataLogRowBuilder builder;
    for (const std::string& cell : cells)
        builder.Add(cell);
    return builder.Build();
}

// A GFX row (5 cells) whose time cell is `name`.
DataLogRow Named(const std::string& name)
{
    return MakeRow({name, "1", "2", "3", "4"});
}

// Reads the column through Cell for every row from row 0 down, giving the texts in display order.
std::vector<std::string> Column(const DataLogRows& rows, size_t column)
{
    std::vector<std::string> texts;
    for (size_t r = 0; r < rows.RowCount(); ++r)
        texts.emplace_back(rows.Cell(r, column));
    return texts;
}

// Records every notification as a short text.
class Recorder : public DataLogRowsObserver {
public:
    // Each range is written as "first..last", so removing only row 1 records "-1..1".
    void RowsAboutToBeRemoved(size_t first, size_t last) override { Add("-" + Range(first, last)); }
    void RowsAboutToBeInserted(size_t first, size_t last) override { Add("+" + Range(first, last)); }
    void AboutToReset() override { Add("reset"); }
    // Column and direction go into one text, so an ascending sort on column 1 records "sort1a".
    void SortChanged(int column, bool ascending) override { Add("sort" + std::to_string(column) + (ascending ? "a" : "d")); }
    std::vector<std::string> events;

private:
    static std::string Range(size_t first, size_t last) { return std::to_string(first) + ".." + std::to_string(last); }
    void Add(std::string event) { events.push_back(std::move(event)); }
};

}  // namespace

TEST(DataLogRowTest, KeepsEveryCellInOneCompactBlock)
{
    // Five cells, two of them empty, and a 21-byte time cell.
    const DataLogRow row = MakeRow({"20261217_090000_000_1", "", "3500", "", "0x3"});
    ASSERT_EQ(row.CellCount(), 5u);
    EXPECT_EQ(row.Cell(0), "20261217_090000_000_1");
    EXPECT_EQ(row.Cell(1), "");
    EXPECT_EQ(row.Cell(2), "3500");
    EXPECT_EQ(row.Cell(4), "0x3");
    // Index 5 is one past the last cell and still reads as empty text rather than failing.
    EXPECT_EQ(row.Cell(5), "");
    // The expected size is 6 * 2 bytes for a five-cell row plus only the bytes of the non-empty
    // texts: 21 + 4 + 3 = 40 bytes. Empty cells add no text bytes.
    EXPECT_EQ(row.StorageSize(), 6 * 2 + 21 + 4 + 3u);
    EXPECT_EQ(DataLogRow().Cell(0), "");
}

TEST(DataLogRowsTest, NewRowsGoInAtTheTop)
{
    // The limit of 100 keeps all three rows, so only insertion order decides the result.
    DataLogRows rows(DataLogKind::Gfx);
    rows.SetMaxRecords(100);
    for (const char* name : {"a", "b", "c"})
        rows.AddRow(Named(name), DataLogRows::Trim::PerCell);
    EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"c", "b", "a"}));
    // A row past the end (7) or a column past the end (9) reads as empty text.
    EXPECT_EQ(rows.Cell(7, 0), "");
    EXPECT_EQ(rows.Cell(0, 9), "");
}

TEST(DataLogRowsTest, RecordLimitPerCellAndBeforeRow)
{
    // With PerCell a full list loses up to 5 of its oldest rows for one new row, so 20 old rows
    // with limit 3 end at 20 + 1 - 5 = 16, and 8 end at 4. BeforeRow trims down to the limit in
    // one go, so 20 old rows end at exactly 3. With 2 rows and a limit of 3 nothing is deleted.
    struct Case {
        DataLogRows::Trim trim;
        int rowsBefore;
        int limit;
        size_t rowsAfter;
    };
    // A 5-cell row: one deletion may come before the row goes in and one before each of its other 4 cells.
    const Case cases[] = {
        {DataLogRows::Trim::PerCell, 0, 1, 1},   {DataLogRows::Trim::PerCell, 1, 1, 1},
        {DataLogRows::Trim::PerCell, 3, 3, 3},   {DataLogRows::Trim::PerCell, 2, 3, 3},
        {DataLogRows::Trim::PerCell, 20, 3, 16}, {DataLogRows::Trim::PerCell, 8, 3, 4},
        {DataLogRows::Trim::BeforeRow, 0, 1, 1}, {DataLogRows::Trim::BeforeRow, 1, 1, 1},
        {DataLogRows::Trim::BeforeRow, 20, 3, 3}, {DataLogRows::Trim::BeforeRow, 2, 3, 3},
    };
    for (const Case& c : cases) {
        DataLogRows rows(DataLogKind::Gfx);
        // A high limit while filling keeps every old row, so only the last AddRow trims.
        rows.SetMaxRecords(1000);
        for (int i = 0; i < c.rowsBefore; ++i)
            rows.AddRow(Named("old" + std::to_string(i)), DataLogRows::Trim::PerCell);
        // The limit is lowered only after filling, so the trim mode of the new row alone decides
        // how many rows go.
        rows.SetMaxRecords(c.limit);
        rows.AddRow(Named("new"), c.trim);
        EXPECT_EQ(rows.RowCount(), c.rowsAfter) << c.rowsBefore << " rows, limit " << c.limit;
        EXPECT_EQ(rows.Cell(0, 0), "new");
        // The rows deleted were the oldest: the newest old row is still below the new one.
        if (c.rowsBefore > 0 && rows.RowCount() > 1) {
            EXPECT_EQ(rows.Cell(1, 0), "old" + std::to_string(c.rowsBefore - 1));
        }
    }
}

TEST(DataLogRowsTest, LimitIsClampedToTheSettingsRange)
{
    DataLogRows rows(DataLogKind::Cpu);
    EXPECT_EQ(rows.MaxRecords(), 1);
    rows.SetMaxRecords(0);
    EXPECT_EQ(rows.MaxRecords(), 1);
    rows.SetMaxRecords(200'000'000);
    EXPECT_EQ(rows.MaxRecords(), 99'999'999);
}

TEST(DataLogRowsTest, HeaderClicksSortOnceStablyAndCaseFolded)
{
    DataLogRows rows(DataLogKind::Gfx);
    rows.SetMaxRecords(100);
    // Added bottom to top: the list reads r5 .. r1 from the top.
    const std::vector<std::vector<std::string>> data = {
        {"r1", "b", "10"}, {"r2", "A", "9"}, {"r3", "a", "100"}, {"r4", "B", "9"}, {"r5", "c", ""}};
    // Each AddRow puts its row on top, so r1 ends at the bottom.
    for (const auto& d : data)
        rows.AddRow(MakeRow({d[0], d[1], d[2], "", ""}), DataLogRows::Trim::PerCell);

    struct Click {
        int column;
        std::vector<std::string> order;  // column 0 top down
        bool ascending;
    };
    // The clicks run in sequence on the same rows, so each order is a stable re-sort of the one
    // before. For column 2, the empty text sorts before "10", "100" and "9", and the two "9" rows
    // keep r2 above r4.
    const Click clicks[] = {
        // Column 0 is the last sort at start: a click there flips it to descending.
        {0, {"r5", "r4", "r3", "r2", "r1"}, false},
        // Another column keeps the direction; equal texts keep their order.
        {1, {"r5", "r4", "r1", "r3", "r2"}, false},
        {1, {"r3", "r2", "r4", "r1", "r5"}, true},
        // Numbers compare as text.
        {2, {"r5", "r1", "r3", "r2", "r4"}, true},
    };
    for (const Click& click : clicks) {
        rows.HeaderClicked(click.column);
        EXPECT_EQ(rows.SortColumn(), click.column);
        EXPECT_EQ(rows.SortAscending(), click.ascending);
        EXPECT_EQ(Column(rows, 0), click.order) << "column " << click.column;
    }
    // Later rows still go in at the top.
    rows.AddRow(Named("r6"), DataLogRows::Trim::PerCell);
    // A sorted list does not place a new row by the sort key. It still goes to row 0.
    EXPECT_EQ(rows.Cell(0, 0), "r6");
}

TEST(DataLogRowsTest, SortComparesWholeTextsBeyondTheirFirstBytes)
{
    DataLogRows rows(DataLogKind::Gfx);
    rows.SetMaxRecords(100);
    // Added bottom to top, so the list reads them in this order from the top.
    const std::vector<std::string> topDown = {"20261217_0930B", "20261217_0930a", "2026121", "20261217", "20261217_0930A", ""};
    for (auto it = topDown.rbegin(); it != topDown.rend(); ++it)
        rows.AddRow(MakeRow({"t", *it, "", "", ""}), DataLogRows::Trim::PerCell);
    // SortByColumn sets the column and direction directly. This differs from HeaderClicked, which
    // toggles or keeps the direction.
    rows.SortByColumn(1, true);
    EXPECT_EQ(Column(rows, 1), (std::vector<std::string>{"", "2026121", "20261217", "20261217_0930a", "20261217_0930A",
                                                         "20261217_0930B"}));
    rows.SortByColumn(1, false);
    EXPECT_EQ(Column(rows, 1), (std::vector<std::string>{"20261217_0930B", "20261217_0930a", "20261217_0930A",
                                                         "20261217", "2026121", ""}));
}

TEST(DataLogRowsTest, ObserversHearOfEveryChangeBeforeItHappens)
{
    DataLogRows rows(DataLogKind::Gfx);
    // With a limit of 2, the third row forces removal of the bottom row (index 1) before row 0 is
    // inserted.
    rows.SetMaxRecords(2);
    Recorder recorder;
    rows.AddObserver(&recorder);
    rows.AddRow(Named("a"), DataLogRows::Trim::PerCell);
    rows.AddRow(Named("b"), DataLogRows::Trim::PerCell);
    rows.AddRow(Named("c"), DataLogRows::Trim::PerCell);
    rows.HeaderClicked(1);
    rows.Clear();
    rows.RemoveObserver(&recorder);
    rows.AddRow(Named("d"), DataLogRows::Trim::PerCell);
    // Two adds give "+0..0" each. The third gives "-1..1" then "+0..0". The click on column 1
    // keeps the ascending direction ("sort1a"). The sort and the Clear together add two resets.
    // Row d is not heard after RemoveObserver, yet it is still stored.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"+0..0", "+0..0", "-1..1", "+0..0", "sort1a", "reset",
                                                         "reset"}));
    EXPECT_EQ(rows.RowCount(), 1u);
}
