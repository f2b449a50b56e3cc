#pragma once
#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <thread>

#include "engine/ThreadStarter.h"
#include "gui/model/TestController.h"
#include "gui/model/WindowHardware.h"

class CLogListBox;
class CTestConfig;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QAction;
class QTabWidget;
class QTimer;
class System;
class TestRunPort;

// The program's window in GUI mode: the four pages, the test selection with Start and Stop,
// the message log, the menu bar and the status bar. Building it saves the processor's turbo
// and uncore state and clears the thermal logs; it owns the test runner.
class CKLFDlg : public QMainWindow, private ITestView, private ITestPrompter, private IRunClock,
                private ISleeper {
    Q_OBJECT
public:
    // Throws when a part of the window cannot be made: a window is whole or not at all.
    CKLFDlg(System& system, CTestConfig& config, QWidget* parent = nullptr);
    ~CKLFDlg() override;

    // printf-style lines for the message log: information (colour 1), errors (red, 22).
    void LogInfo(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const WindowTurboState& TurboState() const { return m_turbo; }
    unsigned MaxCores() const { return m_nMaxCores; }

    TestController& Controller() { return *m_controller; }
    // True while a launch or stop sequence runs on its own thread.
    bool TestJobRunning() const { return m_jobRunning; }

    // Where messages for the user and the snapshot's file name come from; tests set their own
    // so that no real dialog opens. An empty path cancels the snapshot.
    void SetMessageHook(std::function<void(const QString&)> hook) { m_showMessage = std::move(hook); }
    void SetSnapshotPathHook(std::function<QString()> hook) { m_chooseSnapshotPath = std::move(hook); }
    // Opens the user's guide for Help Topics; false when the desktop has no viewer for it.
    void SetOpenHelpHook(std::function<bool(const QUrl&)> hook) { m_openHelp = std::move(hook); }
    // What starts the thread of a start or stop sequence; tests set one that refuses.
    void SetThreadStarter(IThreadStarter& threads) { m_threads = &threads; }

public slots:
    // Rebuilds the Summary page: after the CPU sheet's OK and the turbo and uncore toggles.
    void RefreshSummary();

public:

    // The pages' order in the tab control.
    enum Page { kPageSummary, kPageMonitor, kPageGraph, kPageDataLog };

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // ITestView, ITestPrompter, IRunClock: calls from a sequence's thread come here queued.
    void LogInfo(const std::string& line) override;
    void LogError(const std::string& line) override;
    void SetStartStopEnabled(bool startEnabled, bool stopEnabled) override;
    void EnableTestSelection(bool enabled) override;
    void SetStatusText(const std::string& text) override;
    void SetBusyCursor(bool busy) override;
    void SetTaskbarProgress(int state) override;
    void ShowMessage(const std::string& text) override;
    std::string LocalTimeText() override;
    void SleepMs(int ms) override;
    void OnGuiThread(std::function<void()> call);

    void OnStartTest();
    void OnStopTest();
    void OnTimer();
    void OnToggleTurbo();
    void OnToggleUncoreTurbo();
    void OnSaveSnapshot();
    void OnHelpTopics();
    void UpdateCommandStates();
    TestChoice ReadChoice() const;
    // Runs `work` on the sequence thread, then `done` back on this thread.
    void RunJob(std::function<void()> work, std::function<void()> done);
    void CloseSteps();

    void CreateMenuBar();
    void CreateStatusBar();
    void CreateTabPages();
    QWidget* CreateTestGroup();
    void FillTestLists();
    void ApplyComboCoreDefaults();
    void SetTurboPaneText();
    void RestorePlacement();
    void SavePlacement() const;

    System& m_system;
    CTestConfig& m_config;
    WindowTurboState m_turbo;
    unsigned m_nMaxCores = 0;

    QTabWidget* m_tabCtrl = nullptr;
    QWidget* m_pageSummary = nullptr;
    QWidget* m_pageMonitor = nullptr;
    QWidget* m_pageGraph = nullptr;
    QWidget* m_pageDataLog = nullptr;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnStop = nullptr;
    QCheckBox* m_chkCpuTest = nullptr;
    QCheckBox* m_chkMemTest = nullptr;
    QCheckBox* m_chkPmemTest = nullptr;
    QCheckBox* m_chkComboTest = nullptr;
    QComboBox* m_cbCpuTest = nullptr;
    QComboBox* m_cbMemTest = nullptr;
    QComboBox* m_cbPmemTest = nullptr;
    QComboBox* m_cbComboTest = nullptr;
    QComboBox* m_cbComboCpuCores = nullptr;
    QComboBox* m_cbComboMemCores = nullptr;
    QComboBox* m_cbComboPmemCores = nullptr;
    CLogListBox* m_wndLog = nullptr;
    QLabel* m_paneState = nullptr;
    QLabel* m_paneTurbo = nullptr;
    QLabel* m_paneConfidential = nullptr;

    int m_nCpuTest = 0;
    int m_nMemTest = 0;
    int m_nPmemTest = 0;
    int m_nComboTest = 0;
    bool m_bTestRunning = false;
    // Made last, over the message log made before it.

    QAction* m_actToggleTurbo = nullptr;
    QAction* m_actToggleUncoreTurbo = nullptr;
    QTimer* m_runTimer = nullptr;
    std::function<void(const QString&)> m_showMessage;
    std::function<QString()> m_chooseSnapshotPath;
    std::function<bool(const QUrl&)> m_openHelp;
    bool m_busyCursor = false;
    bool m_closePending = false;
    bool m_closeDone = false;
    bool m_jobRunning = false;
    IThreadStarter* m_threads = &SystemThreads();
    std::unique_ptr<TestRunPort> m_runPort;
    std::unique_ptr<TestController> m_controller;
    // Last: joined before the controller and the run go.
    std::jthread m_job;
};
