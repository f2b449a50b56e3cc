/*
 * Presents a nested MonitorRow tree as a Qt item model. The constructor walks the tree once and
 * records, for every row, its parent row and its position under it. Every index carries as its
 * internal pointer the row that owns it, or null for a top-level row. RowAt resolves an index by
 * choosing that owner's children or the top-level list, and parent() looks the owner up in the map
 * to rebuild the owner's own index. data and headerData turn a column's cell into text, tooltip,
 * font, colour, icon and alignment. IndexOf and Apply map changed cells to indices and repaint
 * them.
 */
#include "MonitorTreeModel.h"

#include <QFont>

#include "gui/Colors.h"
#include "gui/MonitorIcons.h"

MonitorTreeModel::MonitorTreeModel(MonitorTree& tree, std::vector<MonitorColumn> columns, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree), m_columns(std::move(columns))
{
    // The generic lambda receives itself as `self` so that it can recurse. The stored keys point
    // into the tree's vectors and stay valid only while no vector of the tree is resized.
    auto walk = [this](auto& self, std::vector<MonitorRow>& rows, MonitorRow* owner) -> void {
        for (size_t i = 0; i < rows.size(); ++i) {
            m_parents[&rows[i]] = {owner, static_cast<int>(i)};
            self(self, rows[i].children, &rows[i]);
        }
    };
    walk(walk, m_tree, nullptr);
}

MonitorRow* MonitorTreeModel::RowAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // The pointer names the parent row, not the row itself. For example, index (2, c) with owner A
    // is A->children[2].
    auto* owner = static_cast<MonitorRow*>(index.internalPointer());
    std::vector<MonitorRow>& rows = owner ? owner->children : m_tree;
    return &rows[static_cast<size_t>(index.row())];
}

QModelIndex MonitorTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column-0 indices have children, so any other parent yields no index.
    if (parent.isValid() && parent.column() != 0)
        return {};
    MonitorRow* owner = RowAt(parent);
    const std::vector<MonitorRow>& rows = owner ? owner->children : m_tree;
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column, owner);
}

QModelIndex MonitorTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    auto* owner = static_cast<MonitorRow*>(child.internalPointer());
    if (!owner)
        return {};
    // The owner's own parent and position rebuild the owner's index. Parent indices always use
    // column 0.
    const auto& [ownerParent, position] = m_parents.at(owner);
    return createIndex(position, 0, ownerParent);
}

int MonitorTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const MonitorRow* row = RowAt(parent);
    // An invalid parent makes RowAt return null, so the count is the number of top-level rows.
    return static_cast<int>(row ? row->children.size() : m_tree.size());
}

int MonitorTreeModel::columnCount(const QModelIndex&) const
{
    return static_cast<int>(m_columns.size());
}

QVariant MonitorTreeModel::data(const QModelIndex& index, int role) const
{
    const MonitorRow* row = RowAt(index);
    if (!row)
        return {};
    const MonitorColumn& column = m_columns[static_cast<size_t>(index.column())];
    // The column picks a slot of the row's items through column.item. This lets the columns show
    // any subset of items in any order.
    const MonitorCell& cell = row->items[static_cast<size_t>(column.item)];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(cell.text);
    case Qt::ToolTipRole:
        // An empty tooltip returns a null variant, so no tooltip appears.
        return cell.tooltip.empty() ? QVariant() : QVariant(QString::fromStdString(cell.tooltip));
    case Qt::FontRole: {
        if (!cell.bold)
            return {};
        QFont font;
        font.setBold(true);
        return font;
    }
    case Qt::ForegroundRole:
        return ColorFromColorref(cell.TextColor());
    case Qt::DecorationRole:
        // A negative icon index means the cell shows no icon.
        return cell.IconIndex() < 0 ? QVariant() : QVariant(MonitorIcon(cell.IconIndex()));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.rightAligned ? Qt::AlignRight | Qt::AlignVCenter
                                                       : Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant MonitorTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    const MonitorColumn& column = m_columns[static_cast<size_t>(section)];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(MonitorHeaderText(column.title));
    case Qt::DecorationRole:
        return column.headerIcon < 0 ? QVariant() : QVariant(MonitorIcon(column.headerIcon));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.rightAligned ? Qt::AlignRight | Qt::AlignVCenter
                                                       : Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

// Every level but the last uses column 0, because parents must be column-0 indices. For example,
// path {top 1, child 3, grandchild -1} with column 4 gives index(3, 4, index(1, 0)).
QModelIndex MonitorTreeModel::IndexOf(const MonitorRowPath& path, int column) const
{
    QModelIndex at = index(path.top, path.child < 0 ? column : 0);
    if (path.child < 0)
        return at;
    at = index(path.child, path.grandchild < 0 ? column : 0, at);
    if (path.grandchild < 0)
        return at;
    return index(path.grandchild, column, at);
}

void MonitorTreeModel::Apply(const std::vector<MonitorCellChange>& changes)
{
    for (const MonitorCellChange& change : changes) {
        const int column = MonitorColumnIndex(m_columns, change.item);
        // An item that no column shows maps to -1 and has nothing to repaint.
        if (column < 0)
            continue;
        const QModelIndex at = IndexOf(change.row, column);
        // A path that does not resolve yields an invalid index, and no signal is sent for it.
        if (at.isValid())
            emit dataChanged(at, at);
    }
}
