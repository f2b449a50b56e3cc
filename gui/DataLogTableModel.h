#pragma once
#include <QAbstractTableModel>

#include "gui/model/DataLogRows.h"

// A table view's window on one Data Log list. The row store tells every change before and after
// it happens, so a new row is one insertion at the top (and at most one removal at the bottom).
class DataLogTableModel : public QAbstractTableModel, private DataLogRowsObserver {
    Q_OBJECT
public:
    explicit DataLogTableModel(DataLogRows& rows, QObject* parent = nullptr);
    ~DataLogTableModel() override;

    DataLogRows& Rows() { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void sortChanged(int column, bool ascending);

private:
    void RowsAboutToBeRemoved(size_t first, size_t last) override;
    void RowsRemoved() override;
    void RowsAboutToBeInserted(size_t first, size_t last) override;
    void RowsInserted() override;
    void AboutToReset() override;
    void Reset() override;
    void SortChanged(int column, bool ascending) override;

    DataLogRows& m_rows;
};
