/*
 * Shows the summary model as a two-level tree. Each group is a bold top-level row with its rows as
 * children, and every refresh rebuilds the whole tree. The constructor builds the tree widget and
 * fills it once, and any key released on the page refreshes it again.
 */
#include "gui/HWInfoDlg.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QTreeWidgetItem* MakeItem(const SummaryRow& row, bool bold)
{
    auto* item = new QTreeWidgetItem({QString::fromStdString(row.label), QString::fromStdString(row.value)});
    // The row's id goes in column 1 under Qt::UserRole, beside the visible text.
    item->setData(1, Qt::UserRole, row.id);
    if (bold) {
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
        item->setFont(1, font);
    }
    return item;
}

}  // namespace

CHWInfoDlg::CHWInfoDlg(System* system, QWidget* parent) : QWidget(parent), m_model(system)
{
    setObjectName("m_pageSummary");
    m_report = new QTreeWidget(this);
    m_report->setObjectName("m_wndReport");
    m_report->setColumnCount(2);
    // The second column has no caption.
    m_report->setHeaderLabels({SummaryModel::kColumnCaption, QString()});
    m_report->setSelectionMode(QAbstractItemView::SingleSelection);
    m_report->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_report->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_report->header()->setStretchLastSection(true);
    // Grid-like rows, as a report reads.
    m_report->setAlternatingRowColors(false);
    m_report->setStyleSheet("QTreeView::item { border-bottom: 1px solid rgb(192,192,192); }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_report);
    RefreshInfo();
}

void CHWInfoDlg::RefreshInfo()
{
    // The model reads the hardware again before the tree is rebuilt from it.
    m_model.RefreshInfo();
    // Updates stay off while the tree is cleared and refilled, so it repaints once at the end and
    // not per item.
    m_report->setUpdatesEnabled(false);
    m_report->clear();
    for (const SummaryRow& group : m_model.Groups()) {
        QTreeWidgetItem* groupItem = MakeItem(group, true);
        // Group rows are enabled but not selectable, so a selection can land only on child rows.
        groupItem->setFlags(Qt::ItemIsEnabled);
        for (const SummaryRow& row : group.children)
            groupItem->addChild(MakeItem(row, false));
        m_report->addTopLevelItem(groupItem);
        // The group is expanded only after it is added, because an item that is not yet in a tree
        // cannot be expanded.
        groupItem->setExpanded(true);
    }
    // The label column is sized to its widest text after filling, and the last column stretches
    // over the rest.
    m_report->resizeColumnToContents(0);
    m_report->setUpdatesEnabled(true);
}

void CHWInfoDlg::keyReleaseEvent(QKeyEvent* event)
{
    RefreshInfo();
    QWidget::keyReleaseEvent(event);
}
