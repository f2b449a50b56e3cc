#pragma once
#include <QAbstractItemModel>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/model/MonitorFill.h"
#include "gui/model/MonitorRows.h"

// A Monitor tree (processor or memory) over the page's row data. The rows are built once and
// never move, so an index keeps a pointer to its row's parent.
class MonitorTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    MonitorTreeModel(MonitorTree& tree, std::vector<MonitorColumn> columns, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    MonitorRow* RowAt(const QModelIndex& index) const;
    QModelIndex IndexOf(const MonitorRowPath& path, int column) const;
    const std::vector<MonitorColumn>& Columns() const { return m_columns; }

    // Repaints only the listed cells; cells of items no column shows are skipped.
    void Apply(const std::vector<MonitorCellChange>& changes);

private:
    MonitorTree& m_tree;
    std::vector<MonitorColumn> m_columns;
    // row -> (its parent row or null, its position under it)
    std::unordered_map<const MonitorRow*, std::pair<MonitorRow*, int>> m_parents;
};
