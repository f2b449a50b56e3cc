/*
 * A flat Qt table model over grid rows and a column list. Column 0 shows a row's name, and every
 * other column shows the caption of the bar its item selects. Apply stores nothing; it only tells
 * views which cells to read again.
 */
#include "MonitorGridModel.h"

MonitorGridModel::MonitorGridModel(std::vector<MonitorGridRow>& rows, std::vector<MonitorColumn> columns,
                                   QObject* parent)
    : QAbstractTableModel(parent), m_rows(rows), m_columns(std::move(columns))
{
}

int MonitorGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int MonitorGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

const MonitorBar* MonitorGridModel::Bar(const QModelIndex& index) const
{
    if (!index.isValid() || index.column() >= columnCount())
        return nullptr;
    const MonitorGridRow& row = m_rows[static_cast<size_t>(index.row())];
    const int item = m_columns[static_cast<size_t>(index.column())].item;
    // Item 1 is the row's usage bar and item n ≥ 2 is core n − 2. Example: item 3 gives cores[1],
    // while an item past the last core, or below 1, gives no bar.
    if (item == 1)
        return &row.usage;
    const size_t core = static_cast<size_t>(item - 2);
    return item >= 2 && core < row.cores.size() ? &row.cores[core] : nullptr;
}

QVariant MonitorGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    // Column 0 always shows the row name, whatever its item.
    if (index.column() == 0)
        return QString::fromStdString(m_rows[static_cast<size_t>(index.row())].name);
    const MonitorBar* bar = Bar(index);
    return bar ? QVariant(QString::fromStdString(bar->caption)) : QVariant();
}

QVariant MonitorGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display titles are given; the grid's vertical header is hidden.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return QString::fromStdString(m_columns[static_cast<size_t>(section)].title);
}

void MonitorGridModel::Apply(const std::vector<MonitorGridChange>& changes)
{
    for (const MonitorGridChange& change : changes) {
        // A change whose item is not among the columns, or whose row is out of range, is dropped.
        // Each kept change emits dataChanged for a single cell, so only that cell repaints.
        const int column = MonitorColumnIndex(m_columns, change.item);
        if (column < 0 || change.row < 0 || change.row >= rowCount())
            continue;
        const QModelIndex at = index(change.row, column);
        emit dataChanged(at, at);
    }
}
