/*
 * Holds one list's rows newest first in a deque. AddRow trims from the bottom, then pushes at the
 * front. Each change is wrapped in before and after calls to every registered observer, in
 * registration order. A sort builds one key per row, stable-sorts the keys and rebuilds the deque
 * in key order. Observers are held as raw pointers and are not owned.
 */
#include "DataLogRows.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

char Folded(char c)
{
    // Only ASCII capitals are folded; every other byte is left unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// <0, 0, >0 as a precedes, equals or follows b, ASCII letters folded, bytes unsigned.
int CompareFolded(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(Folded(a[i]));
        const auto y = static_cast<unsigned char>(Folded(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // A proper prefix sorts first: "ab" comes before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

DataLogRows::DataLogRows(DataLogKind kind) : m_kind(kind), m_columns(DataLogColumnsOf(kind)) {}

std::string_view DataLogRows::Cell(size_t row, size_t column) const
{
    return row < m_rows.size() ? m_rows[row].Cell(column) : std::string_view();
}

void DataLogRows::SetMaxRecords(int maxRecords)
{
    // For example, 0 becomes 1 and 200,000,000 becomes 99,999,999.
    m_maxRecords = std::clamp(maxRecords, kSmallestLimit, kLargestLimit);
}

template <typename Call>
void DataLogRows::Notify(Call call)
{
    for (DataLogRowsObserver* observer : m_observers)
        call(*observer);
}

void DataLogRows::RemoveFromBottom(size_t count)
{
    count = std::min(count, m_rows.size());
    if (count == 0)
        return;
    const size_t first = m_rows.size() - count;
    // `last` is inclusive: removing 3 of 10 rows reports positions 7 to 9.
    Notify([&](DataLogRowsObserver& o) { o.RowsAboutToBeRemoved(first, m_rows.size() - 1); });
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(first), m_rows.end());
    Notify([](DataLogRowsObserver& o) { o.RowsRemoved(); });
}

void DataLogRows::AddRow(DataLogRow row, Trim trim)
{
    const size_t limit = static_cast<size_t>(m_maxRecords);
    size_t n = m_rows.size();
    size_t drop = 0;
    if (trim == Trim::BeforeRow) {
        // For example, limit 5 with 5 rows drops 1, and limit 5 with 8 rows drops 4; either way
        // the list holds 5 after the insert.
        drop = n >= limit ? n - limit + 1 : 0;
    } else {
        // The cells are written one by one; the new row is never the one deleted, as the limit is at least 1.
        const size_t cells = std::max<size_t>(m_columns.size(), 1);
        // The column 0 step is counted before the row goes in. With limit 5, 8 rows and 3 columns,
        // the drops are 1 + 1 + 1 and the list ends at 6. With 5 rows, one drop leaves it at 5.
        if (n > limit) {
            ++drop;
            --n;
        }
        ++n;
        for (size_t cell = 1; cell < cells && n > limit; ++cell) {
            ++drop;
            --n;
        }
    }
    RemoveFromBottom(drop);
    // The new row always goes in at position 0.
    Notify([](DataLogRowsObserver& o) { o.RowsAboutToBeInserted(0, 0); });
    m_rows.push_front(std::move(row));
    Notify([](DataLogRowsObserver& o) { o.RowsInserted(); });
}

void DataLogRows::Clear()
{
    Notify([](DataLogRowsObserver& o) { o.AboutToReset(); });
    m_rows.clear();
    // shrink_to_fit hands the deque's freed blocks back.
    m_rows.shrink_to_fit();
    Notify([](DataLogRowsObserver& o) { o.Reset(); });
}

void DataLogRows::HeaderClicked(int column)
{
    // Clicking ascending column 2 twice sorts it descending; clicking column 3 next keeps
    // descending.
    const bool ascending = column == m_sortColumn ? !m_sortAscending : m_sortAscending;
    SortByColumn(column, ascending);
}

void DataLogRows::SortByColumn(int column, bool ascending)
{
    // An out-of-range column changes nothing and sends no notifications.
    if (column < 0 || static_cast<size_t>(column) >= m_columns.size())
        return;
    m_sortColumn = column;
    m_sortAscending = ascending;
    Notify([&](DataLogRowsObserver& o) { o.SortChanged(column, ascending); });
    Notify([](DataLogRowsObserver& o) { o.AboutToReset(); });
    // The keys are sorted apart from the rows: each row's cell is looked up once, not at every
    // comparison, and the deque's slow iterators stay out of the sort.
    struct Key {
        uint64_t prefix;  // the first 8 bytes folded, big-endian, so most comparisons end here
        const char* text;
        uint32_t size;
        uint32_t index;
        std::string_view Text() const { return {text, size}; }
    };
    const auto c = static_cast<size_t>(column);
    std::vector<Key> keys;
    keys.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const std::string_view text = m_rows[i].Cell(c);
        uint64_t prefix = 0;
        for (size_t b = 0; b < 8; ++b)
            prefix = prefix << 8 | (b < text.size() ? static_cast<unsigned char>(Folded(text[b])) : 0u);
        keys.push_back({prefix, text.data(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(i)});
    }
    auto less = [](const Key& a, const Key& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // When the prefixes are equal and either text is 8 bytes or shorter, the shorter text
        // comes first: "12345678" precedes "123456789".
        return a.size > 8 && b.size > 8 ? CompareFolded(a.Text().substr(8), b.Text().substr(8)) < 0 : a.size < b.size;
    };
    if (ascending)
        std::stable_sort(keys.begin(), keys.end(), less);
    else
        std::stable_sort(keys.begin(), keys.end(), [&less](const Key& a, const Key& b) { return less(b, a); });
    // The rows are moved out once, then moved back by key index into the same deque slots.
    std::vector<DataLogRow> rows(std::make_move_iterator(m_rows.begin()), std::make_move_iterator(m_rows.end()));
    for (size_t i = 0; i < keys.size(); ++i)
        m_rows[i] = std::move(rows[keys[i].index]);
    Notify([](DataLogRowsObserver& o) { o.Reset(); });
}

void DataLogRows::AddObserver(DataLogRowsObserver* observer)
{
    // Null pointers and observers that are already registered are ignored.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void DataLogRows::RemoveObserver(DataLogRowsObserver* observer)
{
    std::erase(m_observers, observer);
}
