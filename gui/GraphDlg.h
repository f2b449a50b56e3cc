#pragma once
#include <QWidget>
#include <functional>
#include <vector>

class CGraphForm;
class CSocketTabBar;
class QCheckBox;
class QComboBox;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class System;

// The Graph page: one chart form per socket on bottom tabs, driven by its own timer. It starts
// stopped, with each form primed so the first tick measures from a recent sample.
class CGraphDlg : public QWidget {
    Q_OBJECT
public:
    // Pauses of the priming; tests pass one that does not wait.
    using Sleeper = std::function<void(int ms)>;
    static void SleepFor(int ms);

    explicit CGraphDlg(System& system, QWidget* parent = nullptr, Sleeper sleeper = SleepFor);

    // Creates and initialises the form of `socket`; a form whose chart could not be built is
    // dropped, so the timer never ticks it. False then.
    bool AddForm(unsigned socket);

    const std::vector<CGraphForm*>& Forms() const { return m_forms; }
    bool IsRunning() const { return m_bRunning; }
    int IntervalMs() const;

    void OnTimer();
    void OnStartStop();
    void ResetAllData();

private:
    void CreateControls();
    void CreateForms();
    void OnSelchangeInterval(int index);
    void OnShowLabels();
    void OnShowMarkers();
    void RestartTimer();

    System& m_system;
    Sleeper m_sleep;
    std::vector<CGraphForm*> m_forms;
    int m_nIntervalIndex = 9;
    bool m_bRunning = true;
    QCheckBox* m_chkLabels = nullptr;
    QCheckBox* m_chkMarkers = nullptr;
    QComboBox* m_cbInterval = nullptr;
    QToolButton* m_btnView = nullptr;
    QPushButton* m_btnStartStop = nullptr;
    CSocketTabBar* m_tabBar = nullptr;
    QStackedWidget* m_stack = nullptr;
    QTimer* m_timer = nullptr;
};
