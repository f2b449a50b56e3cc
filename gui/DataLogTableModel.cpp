/*
 * Adapts a DataLogRows store to Qt's table model. Cells and column titles are read straight from
 * the store, and its observer callbacks become the matching begin/end model notifications. The
 * model registers with the store on construction and unregisters on destruction, so the store must
 * still exist when the model is destroyed.
 */
#include "DataLogTableModel.h"

DataLogTableModel::DataLogTableModel(DataLogRows& rows, QObject* parent) : QAbstractTableModel(parent), m_rows(rows)
{
    m_rows.AddObserver(this);
}

DataLogTableModel::~DataLogTableModel()
{
    m_rows.RemoveObserver(this);
}

int DataLogTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invisible root has rows or columns, so child indexes report
    // zero.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.RowCount());
}

int DataLogTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.ColumnCount());
}

QVariant DataLogTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const std::string_view cell = m_rows.Cell(static_cast<size_t>(index.row()), static_cast<size_t>(index.column()));
    // The cell is a view, so its length is passed explicitly and the text need not be
    // null-terminated.
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

QVariant DataLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        static_cast<size_t>(section) >= m_rows.ColumnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(m_rows.Columns()[static_cast<size_t>(section)].title);
}

void DataLogTableModel::RowsAboutToBeRemoved(size_t first, size_t last)
{
    // Qt needs each begin call paired with its end; the store's later RowsRemoved, RowsInserted or
    // Reset callback supplies it.
    beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
}

void DataLogTableModel::RowsRemoved()
{
    endRemoveRows();
}

void DataLogTableModel::RowsAboutToBeInserted(size_t first, size_t last)
{
    beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
}

void DataLogTableModel::RowsInserted()
{
    endInsertRows();
}

void DataLogTableModel::AboutToReset()
{
    beginResetModel();
}

void DataLogTableModel::Reset()
{
    endResetModel();
}

void DataLogTableModel::SortChanged(int column, bool ascending)
{
    // The store's sort change is re-emitted as a Qt signal for the widgets connected to this
    // model.
    emit sortChanged(column, ascending);
}
