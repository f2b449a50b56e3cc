/*
 * Packs a row into one char block and reads it back. The block holds a uint16 cell count, then
 * each cell's uint16 end offset, then the texts back to back. The builder reuses its strings
 * across rows, caps the cell count and total text at 65535, and fills the block in a single pass.
 * DataLogRow reads the words with memcpy, so the block needs no alignment.
 */
#include "DataLogRow.h"

#include <algorithm>
#include <cstring>
#include <limits>

uint16_t DataLogRow::Word(size_t index) const
{
    uint16_t word;
    // memcpy reads a word at any byte offset without needing alignment.
    std::memcpy(&word, m_block.get() + index * sizeof word, sizeof word);
    return word;
}

size_t DataLogRow::CellCount() const
{
    return m_block ? Word(0) : 0;
}

std::string_view DataLogRow::Cell(size_t column) const
{
    const size_t count = CellCount();
    if (column >= count)
        return {};
    // The text starts after count + 1 words: with 3 cells it starts at byte 8.
    const char* text = m_block.get() + (count + 1) * sizeof(uint16_t);
    // Word 0 holds the count, not an offset, so cell 0 always starts at 0.
    const size_t begin = column == 0 ? 0 : Word(column);
    const size_t end = Word(column + 1);
    return std::string_view(text + begin, end - begin);
}

size_t DataLogRow::StorageSize() const
{
    const size_t count = CellCount();
    // The last end offset is the total text length; an empty built row takes 2 + 0 = 2 bytes.
    return m_block ? (count + 1) * sizeof(uint16_t) + Word(count) : 0;
}

void DataLogRowBuilder::Clear()
{
    // The strings are kept for reuse and only the count resets.
    m_count = 0;
}

std::string& DataLogRowBuilder::NextCell()
{
    if (m_count == m_cells.size())
        m_cells.emplace_back();
    std::string& cell = m_cells[m_count++];
    // clear keeps the string's capacity, so refilling the cell usually allocates nothing.
    cell.clear();
    return cell;
}

DataLogRow DataLogRowBuilder::Build() const
{
    constexpr size_t kLimit = std::numeric_limits<uint16_t>::max();
    // Both the count and the total are capped so that every header word fits in 16 bits.
    const size_t count = std::min(m_count, kLimit);
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total = std::min(total + m_cells[i].size(), kLimit);
    const size_t header = (count + 1) * sizeof(uint16_t);
    // The bytes start uninitialised; every header word and every text byte up to total is written
    // below.
    auto block = std::make_unique_for_overwrite<char[]>(header + total);
    auto put = [&](size_t index, size_t value) {
        const uint16_t word = static_cast<uint16_t>(value);
        std::memcpy(block.get() + index * sizeof word, &word, sizeof word);
    };
    put(0, count);
    size_t end = 0;
    for (size_t i = 0; i < count; ++i) {
        // Once the text reaches 65535 bytes, later cells get length 0 and share the same end
        // offset.
        const size_t length = std::min(m_cells[i].size(), kLimit - end);
        std::memcpy(block.get() + header + end, m_cells[i].data(), length);
        end += length;
        put(i + 1, end);
    }
    return DataLogRow(std::move(block));
}
