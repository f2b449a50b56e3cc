#pragma once
#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

#include "gui/model/DataLogColumns.h"
#include "gui/model/DataLogRow.h"

// Told of every change of a DataLogRows, before and after it, so a table model can follow.
// Row numbers are list positions, 0 at the top; `last` is inclusive.
class DataLogRowsObserver {
public:
    virtual ~DataLogRowsObserver() = default;
    virtual void RowsAboutToBeRemoved(size_t first, size_t last) {}
    virtual void RowsRemoved() {}
    virtual void RowsAboutToBeInserted(size_t first, size_t last) {}
    virtual void RowsInserted() {}
    // Every row may change: a clear or a sort.
    virtual void AboutToReset() {}
    virtual void Reset() {}
    virtual void SortChanged(int column, bool ascending) {}
};

// The rows of one data-log list, newest at the top. New rows go in at the top and the oldest
// leave at the bottom in constant time, so a tick costs the same whether the list holds ten rows
// or ten million. A sort reorders the rows once; later rows still go in at the top.
class DataLogRows {
public:
    static constexpr int kSmallestLimit = 1;
    static constexpr int kLargestLimit = 99'999'999;

    // How a new row makes room when the list is at its limit.
    enum class Trim {
        // Before each cell of the row (column 0 first, then the row goes in), one bottom row is
        // deleted while the list holds more than the limit: a list above a lowered limit loses
        // one row per cell written.
        PerCell,
        // Before the row, bottom rows are deleted while the list holds the limit or more.
        BeforeRow,
    };

    explicit DataLogRows(DataLogKind kind);
    DataLogRows(const DataLogRows&) = delete;
    DataLogRows& operator=(const DataLogRows&) = delete;

    DataLogKind Kind() const { return m_kind; }
    std::span<const DataLogColumn> Columns() const { return m_columns; }
    size_t ColumnCount() const { return m_columns.size(); }
    size_t RowCount() const { return m_rows.size(); }
    // Text of a cell; row 0 is the top row. Empty outside the list.
    std::string_view Cell(size_t row, size_t column) const;
    const DataLogRow& Row(size_t row) const { return m_rows.at(row); }

    // The most rows the list keeps, clamped to 1 .. 99,999,999; a lowered limit applies as rows arrive.
    void SetMaxRecords(int maxRecords);
    int MaxRecords() const { return m_maxRecords; }

    // Inserts a row at the top, after making room as `trim` says.
    void AddRow(DataLogRow row, Trim trim);
    void Clear();

    // A click on a column's header: the same column again flips the direction, another column
    // keeps the direction of the last sort.
    void HeaderClicked(int column);
    // Orders the rows by the text of `column`, ASCII letters folded, numbers compared as text;
    // rows that compare equal keep their order.
    void SortByColumn(int column, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_sortAscending; }

    void AddObserver(DataLogRowsObserver* observer);
    void RemoveObserver(DataLogRowsObserver* observer);

private:
    void RemoveFromBottom(size_t count);
    template <typename Call>
    void Notify(Call call);

    DataLogKind m_kind;
    std::span<const DataLogColumn> m_columns;
    std::deque<DataLogRow> m_rows;
    int m_maxRecords = kSmallestLimit;
    int m_sortColumn = 0;
    bool m_sortAscending = true;
    std::vector<DataLogRowsObserver*> m_observers;
};
