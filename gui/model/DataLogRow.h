#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One row of a data-log list, kept in a single allocation: the cell count, the end offset of
// every cell, then the cell texts back to back. A level-2 CPU row (20 short cells) takes about
// 150 bytes this way, against more than 600 as 20 separate strings; the list can hold up to
// 99,999,999 of them.
class DataLogRow {
public:
    DataLogRow() = default;

    size_t CellCount() const;
    std::string_view Cell(size_t column) const;  // empty past the last cell
    // Bytes of the allocation.
    size_t StorageSize() const;

private:
    friend class DataLogRowBuilder;
    explicit DataLogRow(std::unique_ptr<char[]> block) : m_block(std::move(block)) {}
    uint16_t Word(size_t index) const;

    std::unique_ptr<char[]> m_block;
};

// Collects the cells of one row, column 0 first; reusable, so building a row allocates only the
// row itself. A row holds at most 65535 bytes of text; a cell past that is cut short.
class DataLogRowBuilder {
public:
    // Starts a new row of texts.
    void Clear();
    // Appends the next cell; the returned string is the cell to write into (empty at first).
    std::string& NextCell();
    void Add(std::string_view text) { NextCell().assign(text); }
    void AddEmpty() { NextCell(); }
    size_t CellCount() const { return m_count; }

    DataLogRow Build() const;

private:
    std::vector<std::string> m_cells;
    size_t m_count = 0;
};
