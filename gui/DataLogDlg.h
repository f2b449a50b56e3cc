#pragma once
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/DataLogTimerQt.h"
#include "gui/model/DataLogController.h"
#include "gui/model/DataLogList.h"
#include "gui/model/DataLogSaveCommand.h"
#include "gui/model/LogSettings.h"
#include "hw/SocketSampling.h"

class DataLogPrompter;
class DataLogTabBar;
class DataLogTableModel;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class System;

// The Data Log page: records the processor, memory and (with integrated graphics) graphics
// readings as rows of three lists while logging runs, and saves them as CSV, text or HTML.
class CDataLogDlg : public QWidget {
    Q_OBJECT
public:
    using ListFactory = std::function<std::unique_ptr<DataLogList>(DataLogKind)>;

    // `prompter` answers the page's questions and shows its messages; message boxes when null.
    // `makeList` makes the three lists (plain lists when empty); when it or anything else of the
    // page cannot be made, the page shows why and never logs.
    explicit CDataLogDlg(System& system, QWidget* parent = nullptr, DataLogPrompter* prompter = nullptr,
                         ListFactory makeList = {});
    ~CDataLogDlg() override;

    bool HasGraphics() const { return m_bHasGraphics; }
    DataLogController& Controller() { return m_controller; }
    const LogSettings& Settings() const { return m_settings; }
    // A list of the page; null when the page could not be built.
    DataLogList* List(DataLogKind kind);
    DataLogTableModel* Model(DataLogKind kind);

    // One timer period: the stop-after count, then every socket's rows and the graphics row.
    void OnTimer();
    void SaveAs(DataLogFileFormat format);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateTabs();
    QTableView* CreateView(DataLogKind kind);
    void Prime();
    void DropLists();
    void AddTickRows();
    void OnStartStopLog();
    void UpdateStartStopText();
    void ResetAllColumns();
    void ClearAllLogs();
    void EditSettings();
    void ApplyMaxRecords();
    // Fits every column of a list to its title and its widest cell (start-up, log level, font,
    // "Reset All Columns"); new rows widen a column that is too narrow for them.
    void FitColumns(DataLogKind kind);
    void WidenColumns(DataLogKind kind);
    // The lists the commands act on: CPU and MEM, GFX only with graphics.
    std::vector<DataLogList*> ActiveLists();

    System& m_system;
    ListFactory m_makeList;
    std::unique_ptr<DataLogPrompter> m_ownPrompter;
    DataLogPrompter& m_prompter;
    DataLogTimerQt m_timer;
    DataLogController m_controller;
    LogSettings m_settings;
    bool m_bHasGraphics = false;

    std::vector<std::unique_ptr<SocketReadings>> m_sockets;
    GraphicsReadings m_gfx;  // kept between ticks: its energy cell holds the previous sample
    std::array<std::unique_ptr<DataLogList>, 3> m_lists;
    std::array<DataLogTableModel*, 3> m_models{};
    std::array<QTableView*, 3> m_views{};
    std::array<size_t, 3> m_newRows{};  // rows added since the columns were last widened

    QComboBox* m_cbInterval = nullptr;
    QComboBox* m_cbCpuLogLevel = nullptr;
    QComboBox* m_cbMemLogLevel = nullptr;
    QPushButton* m_btnView = nullptr;
    QPushButton* m_btnLog = nullptr;
    QPushButton* m_btnStartStop = nullptr;
    QTabWidget* m_tabCtrl = nullptr;
    DataLogTabBar* m_tabBar = nullptr;
    QLabel* m_lblDisabled = nullptr;
};
