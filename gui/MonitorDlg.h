/*
 * Declares the Monitor page widget and RunMemConfigSheet's neighbour types it needs only by
 * pointer. The widget privately implements MonitorTimer, so only the page it hands that interface
 * to can call its Start and Stop, which drive m_timer. Page() and Timer() expose the owned page
 * and timer, and OnTimer is public so a tick can be run directly.
 */
#pragma once
#include <QWidget>
#include <memory>

#include "gui/model/MonitorPage.h"

class MonitorGridModel;
class MonitorTreeModel;
class QComboBox;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;
class QTreeView;
class System;

// The Monitor tab: processor tree, memory tree and utilization grid over MonitorPage, which
// runs on this page's timer.
class QHBoxLayout;

class CMonitorDlg : public QWidget, private MonitorTimer {
    Q_OBJECT
public:
    explicit CMonitorDlg(System& system, QWidget* parent = nullptr);
    ~CMonitorDlg() override;

    MonitorPage& Page() { return *m_page; }
    QTimer& Timer() { return *m_timer; }
    // One timer tick: sample, write the rows, repaint the changed cells.
    void OnTimer();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Start(int periodMs) override;
    void Stop() override;
    void SetUpTree(QTreeView* view, MonitorTreeModel* model);
    void SyncExpansion(QTreeView* view, MonitorTreeModel* model);
    void ApplyFonts();
    void FitTree(QTreeView* view, MonitorTreeModel* model);
    void FitGrid();
    void LayOutGrid();
    void ShareTreeWidths();
    void OnStartStop();

    QTimer* m_timer = nullptr;
    std::unique_ptr<MonitorPage> m_page;
    QTreeView* m_wndCpuReport = nullptr;
    QTableView* m_wndThreadReport = nullptr;
    QTreeView* m_wndMemReport = nullptr;
    // This layout holds the two trees, and ShareTreeWidths sets its stretch factors.
    QHBoxLayout* m_trees = nullptr;
    MonitorTreeModel* m_cpuModel = nullptr;
    MonitorTreeModel* m_memModel = nullptr;
    MonitorGridModel* m_gridModel = nullptr;
    QComboBox* m_cbInterval = nullptr;
    QToolButton* m_btnView = nullptr;
    QPushButton* m_btnClearTLog = nullptr;
    QPushButton* m_btnStartStop = nullptr;
};
