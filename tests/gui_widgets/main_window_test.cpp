/*
 * Drives the main CKLFDlg window against the simulated server through its child widgets, which
 * each test finds by object name. Open builds the window from the fixture's system and config,
 * shows it and waits until it is exposed, so the layout is settled before anything is measured.
 * Together the tests check the starting state of the tabs, lists, buttons, status panes and log;
 * the menu bar; the help hooks; how the layout responds to resizing; that the window size survives
 * in the settings file; and that the log accepts lines from worker threads without blocking.
 * TearDown destroys the window before the base fixture's teardown runs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/LogSink.h"
#include "engine/TestRunner.h"
#include "gui/KLFDlg.h"
#include "gui/LogListBox.h"
#include "gui/ProgramArt.h"
#include "gui/model/TestSelection.h"
#include "WidgetFixture.h"

namespace {

// Collects the texts of all items in a combo box, in order, so they can be compared with a list in
// one assertion.
QStringList Entries(const QComboBox* list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

// Converts the engine's std::string entry lists to a QStringList for comparison with Entries.
QStringList ToQt(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const auto& text : texts)
        list << QString::fromStdString(text);
    return list;
}

class MainWindowTest : public WidgetFixture {
protected:
    std::unique_ptr<CKLFDlg> window;

    void Open()
    {
        // Each Open builds a new window; a second call within one test (see the placement test)
        // replaces the first.
        window = std::make_unique<CKLFDlg>(TheSystem(), Config());
        window->show();
        // Asserting inside a helper only leaves Open, so callers go on with the checks that follow
        // it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Let pending layout requests settle.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window is released before WidgetFixture::TearDown so it is gone before the fixture's
        // own state is torn down.
        window.reset();
        WidgetFixture::TearDown();
    }
    template <class T>
    T* Find(const char* name) const
    {
        // A missing child is recorded as a failure that names it, but the helper still returns
        // null.
        T* child = window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QComboBox* List(const char* name) const { return Find<QComboBox>(name); }
    bool Checked(const char* name) const { return Find<QCheckBox>(name)->isChecked(); }
    QRect InWindow(const char* name) const
    {
        const QWidget* w = Find<QWidget>(name);
        // Maps the child's origin into window coordinates, so widgets under different parents can
        // be compared as the window grows.
        return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
    }
    const MessageLogModel& Log() const { return Find<CLogListBox>("m_wndLog")->Lines(); }
    // Skips a fixed 22-character prefix of the stored line; its first character is the line's
    // colour code, which the fresh-window test reads as Line(0)[0].
    std::string LogText(size_t i) const { return Log().Line(i).substr(2 + 20); }
};

TEST_F(MainWindowTest, AFreshWindowOnTheSimulatedServer)
{
    Open();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Quorl\u00AE Kalefor for DVK-ZHM v1.8"));

    auto* tabs = Find<QTabWidget>("m_tabCtrl");
    ASSERT_EQ(tabs->count(), 4);
    const QStringList titles{"Summary", "Monitor", "Graph", "Data Log"};
    const char* pages[] = {"m_pageSummary", "m_pageMonitor", "m_pageGraph", "m_pageDataLog"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->tabText(i), titles[i]);
        EXPECT_EQ(tabs->widget(i)->objectName(), pages[i]);
    }
    // Of the four tabs, index 1 (Monitor) is current when the window opens.
    EXPECT_EQ(tabs->currentIndex(), 1) << "Monitor is selected at start";

    // Only the CPU test box starts checked; the other three start cleared.
    EXPECT_TRUE(Checked("m_chkCpuTest"));
    for (const char* box : {"m_chkMemTest", "m_chkPmemTest", "m_chkComboTest"})
        EXPECT_FALSE(Checked(box)) << box;
    EXPECT_EQ(Entries(List("m_cbCpuTest")), ToQt(CpuTestEntries()));
    EXPECT_EQ(Entries(List("m_cbMemTest")), ToQt(MemTestEntries()));
    EXPECT_EQ(Entries(List("m_cbPmemTest")), ToQt(PmemTestEntries()));
    EXPECT_EQ(Entries(List("m_cbComboTest")), ToQt(ComboTestEntries()));
    for (const char* list : {"m_cbCpuTest", "m_cbMemTest", "m_cbPmemTest", "m_cbComboTest"})
        EXPECT_EQ(List(list)->currentIndex(), 0) << list;
    // Each list's first entry is selected, and for the CPU list that is "1. TDP".
    EXPECT_EQ(List("m_cbCpuTest")->currentText(), "1. TDP");
    // 28 cores per socket: 0 to 28; combo 1 suggests 16, 12 and 0 of them.
    EXPECT_EQ(window->MaxCores(), 28u);
    const std::pair<const char*, int> cores[] = {
        {"m_cbComboCpuCores", 16}, {"m_cbComboMemCores", 12}, {"m_cbComboPmemCores", 0}};
    // All three core lists offer 0 to 28 cores, so the selected index is the core count: 16, 12
    // and 0 for the first combo.
    for (const auto& [name, selected] : cores) {
        EXPECT_EQ(Entries(List(name)), ToQt(CoreCountEntries(28))) << name;
        EXPECT_EQ(List(name)->currentIndex(), selected) << name;
    }
    EXPECT_TRUE(Find<QPushButton>("m_btnStart")->isEnabled());
    // Stop stays disabled until a run starts.
    EXPECT_FALSE(Find<QPushButton>("m_btnStop")->isEnabled());
    EXPECT_EQ(Find<QPushButton>("m_btnStart")->text(), "&Start Test");
    EXPECT_EQ(Find<QPushButton>("m_btnStop")->text(), "S&top Test");

    const std::pair<const char*, const char*> panes[] = {
        {"paneState", "Ready"}, {"paneTurbo", "Turbo: Enabled"}, {"paneConfidential", "Quorl Confidential"}};
    for (const auto& [name, text] : panes) {
        const QLabel* pane = Find<QLabel>(name);
        EXPECT_EQ(pane->text(), text);
        EXPECT_EQ(pane->palette().color(QPalette::WindowText), QColor(Qt::white)) << "white on the dark bar";
    }
    // The turbo pane is fixed at 200 pixels wide.
    EXPECT_EQ(Find<QLabel>("paneTurbo")->width(), 200);

    // Only the three banner lines are in the log when the window opens.
    ASSERT_EQ(Log().Count(), 3u);
    EXPECT_EQ(LogText(0), "Quorl\u00AE Kalefor for DVK-ZHM");
    EXPECT_EQ(LogText(1), "Version: v1.8");
    EXPECT_EQ(LogText(2), "Release Date: 7/24/2018");
    EXPECT_EQ(Log().Line(0)[0], 1) << "information in colour 1";
    // Saves from the log offer this name by default.
    EXPECT_EQ(Log().m_strSaveName, "KLF_message");
    EXPECT_FALSE(window->Controller().IsRunning());
}

TEST_F(MainWindowTest, TheMenuBarHoldsEveryCommand)
{
    Open();
    // The Tools switches show the processor's state from the start, menu opened or not.
    const WindowTurboState& state = window->TurboState();
    // Separators are written as empty strings; the two turbo item texts come from the processor's
    // current state rather than from fixed strings.
    const std::vector<std::pair<QString, QStringList>> expected = {
        {"&File", {"&Save Snapshot...", "", "E&xit\tCtrl+F4"}},
        {"&Edit",
         {"&CPU Test Configuration...", "&Memory Test Configuration...", "&PMAX Test Configuration...", "",
          "&Run Time..."}},
        {"&Tools",
         {"&Activity Window", "", QString::fromStdString(TurboItemText(state.turboEnabled)),
          QString::fromStdString(UncoreTurboItemText(state.uncoreTurboEnabled))}},
        {"&Help", {"&Help Topics", "&About..."}},
    };
    const QList<QAction*> menus = Find<QMenuBar>("menuBar")->actions();
    ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
    for (size_t m = 0; m < expected.size(); ++m) {
        EXPECT_EQ(menus[m]->text(), expected[m].first);
        QStringList items;
        for (const QAction* item : menus[m]->menu()->actions())
            items << (item->isSeparator() ? QString() : item->text());
        EXPECT_EQ(items, expected[m].second) << expected[m].first.toStdString();
    }
    EXPECT_EQ(Find<QAction>("actExit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F4));
    EXPECT_EQ(Find<QAction>("actActivityWindow")->statusTip(), "Show or hide the log window");
    EXPECT_EQ(Find<QAction>("actActivityWindow")->toolTip(), "Toggle Log");

    // Ctrl+F4 takes the window's close path.
    QTest::keyClick(window.get(), Qt::Key_F4, Qt::ControlModifier);
    // Ctrl+F4 goes through the window's normal close, which leaves it hidden.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, TheProgramsIconAndHelpTopicsOpensTheUsersGuide)
{
    Open();
    // Any message the window would show makes this test fail.
    window->SetMessageHook([](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull()) << "the icon is built into the program";
    // The window icon and the program icon are compared as 32-pixel images, because QIcon has no
    // equality operator.
    EXPECT_EQ(window->windowIcon().pixmap(32).toImage(), icon.pixmap(32).toImage());

    QList<QUrl> opened;
    // Catches the URL instead of launching a browser; returning true reports the open as done.
    window->SetOpenHelpHook([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    Find<QAction>("actHelpTopics")->trigger();
    // The guide is looked up in the executable's directory, not in the working directory.
    const QString guide = QDir(QApplication::applicationDirPath()).filePath("user-guide.html");
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(guide)});
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the build puts the guide beside the program";
    EXPECT_TRUE(file.readAll().contains("<title>KLF user's guide</title>"));
}

TEST_F(MainWindowTest, ChoosingAComboAppliesItsCoreDefaults)
{
    Open();
    // Picking combo 1 loads its own core defaults into all three core lists: 12, 8 and 8.
    List("m_cbComboTest")->setCurrentIndex(1);
    EXPECT_EQ(List("m_cbComboCpuCores")->currentIndex(), 12);
    EXPECT_EQ(List("m_cbComboMemCores")->currentIndex(), 8);
    EXPECT_EQ(List("m_cbComboPmemCores")->currentIndex(), 8);
}

TEST_F(MainWindowTest, GrowthGoesToTheTabsWhileStartAndStopKeepToTheCorner)
{
    Open();
    const QSize opening = window->size();
    // The opening size is also the minimum size.
    EXPECT_EQ(window->minimumSize(), opening);
    const char* names[] = {"m_tabCtrl", "m_btnStart", "m_btnStop", "m_wndLog", "m_chkCpuTest", "m_cbComboPmemCores"};
    std::vector<QRect> before;
    for (const char* name : names)
        before.push_back(InWindow(name));

    window->resize(opening + QSize(200, 100));
    // Waits so the resize and the re-layout that follows it are processed before the rectangles
    // are measured again.
    QTest::qWait(50);
    ASSERT_EQ(window->size(), opening + QSize(200, 100));
    const auto after = [&](int i) { return InWindow(names[i]); };
    EXPECT_EQ(after(0).topLeft(), before[0].topLeft());
    // The tab control keeps its origin and takes the full 200 by 100 of growth.
    EXPECT_EQ(after(0).size(), before[0].size() + QSize(200, 100)) << "the tabs take all growth";
    for (int i : {1, 2}) {
        // Start and Stop keep their size and move with the bottom-right corner.
        EXPECT_EQ(after(i).topLeft(), before[i].topLeft() + QPoint(200, 100)) << names[i];
        EXPECT_EQ(after(i).size(), before[i].size()) << names[i];
    }
    EXPECT_EQ(after(3).topLeft(), before[3].topLeft() + QPoint(0, 100));
    // The log moves down with the bottom edge and only gets wider.
    EXPECT_EQ(after(3).size(), before[3].size() + QSize(200, 0)) << "the log only widens";
    for (int i : {4, 5})
        EXPECT_EQ(after(i), before[i].translated(0, 100)) << names[i] << " keeps to the bottom-left corner";

    window->resize(opening - QSize(100, 50));
    QTest::qWait(20);
    // The window refuses to shrink below the opening size and stays at its minimum.
    EXPECT_EQ(window->size(), opening) << "smaller than the opening size is refused";
}

TEST_F(MainWindowTest, TheWindowPlacementOutlivesTheWindow)
{
    Open();
    const QSize grown = window->size() + QSize(200, 100);
    window->resize(grown);
    QTest::qWait(20);
    // Closing the window is what writes its placement to the settings file before the object is
    // destroyed.
    window->close();
    window.reset();

    // The settings file sits in the fixture's temporary directory, under the organisation folder.
    const auto file = settingsDir.Path() / "Quorl Corporation" / "KLF.conf";
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    Open();
    // The new window opens at the size the previous one was closed at.
    EXPECT_EQ(window->size(), grown);
}

TEST_F(MainWindowTest, WorkerThreadsWriteToTheLogWithoutWaitingForIt)
{
    Open();
    ILogSink& sink = Find<CLogListBox>("m_wndLog")->Sink();
    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&sink, t] {
            for (int i = 0; i < kLines; ++i)
                sink.AddLine(t == 0 ? kLogColourError : kLogColourOutput, "line\r\n");
        });
    // The GUI thread is busy here; the workers finish anyway.
    for (auto& worker : workers)
        worker.join();
    // Lines are queued for the GUI thread, so the model still holds only the three banner lines.
    EXPECT_EQ(Log().Count(), 3u) << "nothing lands before the GUI drains";
    // Once events run, all 1000 queued lines arrive: 3 + 4 * 250 = 1003.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Log().Count() == 3u + kThreads * kLines; }, 10000));
    // "\r\n" is shown as two spaces, as in the CLogListBox test.
    EXPECT_EQ(LogText(3), "line  ");

    // LogError formats printf-style, writes in the error colour, and shows the trailing newline as
    // one space.
    window->LogError("Test launch %s.\n", "FAILED");
    EXPECT_EQ(Log().Line(Log().Count() - 1)[0], kLogColourError);
    EXPECT_EQ(LogText(Log().Count() - 1), "Test launch FAILED. ");
}

}  // namespace
