#pragma once
#include <QAbstractTableModel>
#include <vector>

#include "gui/model/MonitorFill.h"
#include "gui/model/MonitorRows.h"

// The Monitor utilization grid over the page's grid rows: column 0 the row name, the others bars.
class MonitorGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    MonitorGridModel(std::vector<MonitorGridRow>& rows, std::vector<MonitorColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The bar of a cell, or null for the name column and cells past a socket's cores.
    const MonitorBar* Bar(const QModelIndex& index) const;
    const std::vector<MonitorColumn>& Columns() const { return m_columns; }
    void Apply(const std::vector<MonitorGridChange>& changes);

private:
    std::vector<MonitorGridRow>& m_rows;
    std::vector<MonitorColumn> m_columns;
};
