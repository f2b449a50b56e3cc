/*
 * Tests the Data Log page, CDataLogDlg, on started simulated systems: its tabs and menus, logging
 * by ticks, the settings dialog, CSV saving, a page whose build failed, and graphics power read
 * while the Monitor also samples. FakePrompter stands in for every window the page would open. It
 * records save results and disabled messages, and EditSettings returns the preset `answer`, where
 * an empty optional means the dialog was cancelled. Page() starts the named profile and builds a
 * page on it. Tick advances the machine one second and then calls OnTimer, the step the page's
 * timer would drive. TearDown destroys the page before the fixture's own teardown.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui/DataLogDlg.h"
#include "gui/DataLogPrompter.h"
#include "gui/DataLogSettingsDlg.h"
#include "gui/DataLogTabBar.h"
#include "gui/DataLogTableModel.h"
#include "gui/model/MonitorPage.h"
#include "support/StartedSystemFixture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Answers the page without windows and keeps what it was told.
class FakePrompter : public DataLogPrompter {
public:
    void ShowSaveResult(const DataLogSaveResult& result) override { results.push_back(result); }
    // Returns `answer` whatever settings were passed; left empty, the page sees the dialog
    // cancelled.
    std::optional<LogSettings> EditSettings(const LogSettings&) override { return answer; }
    void ShowDisabled(const std::string& message) override { disabled.push_back(message); }

    std::vector<DataLogSaveResult> results;
    std::optional<LogSettings> answer;
    std::vector<std::string> disabled;
};

class DataLogPageTest : public StartedSystemFixture {
protected:
    CDataLogDlg& Page(const std::string& profile)
    {
        StartSystem(profile);
        // make_unique replaces any earlier page; the loops reset `page` before starting the next
        // profile.
        page = std::make_unique<CDataLogDlg>(TheSystem(), nullptr, &prompter);
        return *page;
    }
    QAction* Action(const char* name)
    {
        auto* action = page->findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name;
        return action;
    }
    void Tick()
    {
        machine->AdvanceMicroseconds(1'000'000);
        page->OnTimer();
    }
    void TearDown() override
    {
        page.reset();
        StartedSystemFixture::TearDown();
    }

    FakePrompter prompter;
    std::unique_ptr<CDataLogDlg> page;
};

}  // namespace

TEST_F(DataLogPageTest, TabsAreCpuMemAndGfxOnlyWithGraphics)
{
    struct Case {
        const char* profile;
        QStringList tabs;
    };
    const Case cases[] = {{"server", {"CPU", "MEM"}}, {"desktop-gfx", {"CPU", "MEM", "GFX"}}};
    // The expected colour for each of the three tab positions, checked for all three even where
    // the GFX tab is absent.
    const QColor selected[] = {QColor(0, 174, 239), QColor(0, 205, 0), QColor(140, 96, 193)};
    for (const Case& c : cases) {
        CDataLogDlg& dlg = Page(c.profile);
        auto* tabs = dlg.findChild<QTabWidget*>("m_tabCtrl");
        ASSERT_NE(tabs, nullptr);
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
        EXPECT_EQ(texts, c.tabs) << c.profile;
        EXPECT_EQ(dlg.HasGraphics(), c.tabs.size() == 3) << c.profile;
        EXPECT_EQ(tabs->currentIndex(), 0);
        auto* bar = dlg.findChild<DataLogTabBar*>("m_tabBar");
        ASSERT_NE(bar, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bar->TabColor(i), selected[i]) << i;
        EXPECT_EQ(dlg.findChild<QPushButton*>("m_btnStartStop")->text(), "Start &Log");
        // The page is destroyed before the next case starts its own profile.
        page.reset();
    }
}

TEST_F(DataLogPageTest, MenusOfferTheirCommandsInOrder)
{
    Page("server");
    const std::vector<std::pair<const char*, QStringList>> menus = {
        {"m_btnView", {"&Reset All Columns"}},
        {"m_btnLog", {"&Clear All Logs", "Log &Settings...", "Save as CS&V...", "Save as &HTML...", "Save as Te&xt file..."}},
    };
    for (const auto& [button, items] : menus) {
        QMenu* menu = page->findChild<QPushButton*>(button)->menu();
        ASSERT_NE(menu, nullptr) << button;
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        EXPECT_EQ(texts, items) << button;
    }
}

TEST_F(DataLogPageTest, TicksWhileLoggingInsertRowsAtTheTopOneAtATime)
{
    CDataLogDlg& dlg = Page("server");
    DataLogTableModel* cpu = dlg.Model(DataLogKind::Cpu);
    DataLogTableModel* mem = dlg.Model(DataLogKind::Mem);
    ASSERT_TRUE(cpu && mem);
    EXPECT_EQ(cpu->headerData(0, Qt::Horizontal).toString(), "Time");
    Tick();  // not logging yet: nothing
    EXPECT_EQ(cpu->rowCount() + mem->rowCount(), 0);

    // The spy is attached before logging starts, so it counts only the inserts made by logging
    // ticks.
    QSignalSpy inserted(cpu, &QAbstractItemModel::rowsInserted);
    auto* startStop = dlg.findChild<QPushButton*>("m_btnStartStop");
    startStop->click();
    EXPECT_EQ(startStop->text(), "Stop &Log");
    Tick();
    Tick();
    EXPECT_GT(cpu->rowCount(), 0);
    EXPECT_GT(mem->rowCount(), 0);
    EXPECT_EQ(static_cast<size_t>(cpu->rowCount()), dlg.List(DataLogKind::Cpu)->Rows().RowCount());
    EXPECT_EQ(inserted.count(), cpu->rowCount());
    // rowsInserted carries parent, first and last; first and last both 0 means each tick inserts
    // one row at the top.
    for (const QList<QVariant>& call : inserted) {
        EXPECT_EQ(call.at(1).toInt(), 0);
        EXPECT_EQ(call.at(2).toInt(), 0);
    }
    EXPECT_EQ(cpu->data(cpu->index(0, 0)).toString().toStdString(), dlg.List(DataLogKind::Cpu)->Rows().Cell(0, 0));

    // A header click sorts the store and shows the arrow; the interval combo drives the timer.
    auto* view = dlg.findChild<QTableView*>("m_lstCpu");
    ASSERT_NE(view, nullptr);
    // The signal is emitted directly, which runs the page's sort handler without a mouse click on
    // header geometry.
    emit view->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(dlg.List(DataLogKind::Cpu)->Rows().SortColumn(), 1);
    EXPECT_EQ(view->horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(cpu->data(cpu->index(0, 1)).toString(), "0");
    auto* interval = dlg.findChild<QComboBox*>("m_cbInterval");
    EXPECT_EQ(interval->currentText(), "1000");
    // Choosing an interval entry must change the controller's period at once, without a restart.
    interval->setCurrentIndex(13);
    EXPECT_EQ(dlg.Controller().PeriodMs(), 100);

    // Clearing keeps logging on; stopping keeps the rows.
    Action("actClearAllLogs")->trigger();
    EXPECT_EQ(cpu->rowCount(), 0);
    EXPECT_TRUE(dlg.Controller().IsLogging());
    Tick();
    const int rows = cpu->rowCount();
    EXPECT_GT(rows, 0);
    startStop->click();
    EXPECT_EQ(startStop->text(), "Start &Log");
    Tick();
    EXPECT_EQ(cpu->rowCount(), rows);
}

TEST_F(DataLogPageTest, SettingsApplyOnlyAfterOk)
{
    CDataLogDlg& dlg = Page("server");
    const LogSettings before = dlg.Settings();
    // `answer` is still empty here, so EditSettings returns nothing, as a Cancel would, and no
    // setting may change.
    Action("actLogSettings")->trigger();  // cancelled
    EXPECT_EQ(dlg.Settings().m_strLogPath, before.m_strLogPath);
    EXPECT_EQ(dlg.List(DataLogKind::Cpu)->Rows().MaxRecords(), LogSettings::kDefaultMaxRecords);

    // The fields are path, stop-after seconds and maximum records, the order the checks below read
    // them back.
    prompter.answer = LogSettings{"/somewhere", 5, 7};
    Action("actLogSettings")->trigger();
    EXPECT_EQ(dlg.Settings().m_strLogPath, "/somewhere");
    EXPECT_EQ(dlg.Controller().StopAfterSec(), 5);
    for (DataLogKind kind : {DataLogKind::Cpu, DataLogKind::Mem})
        EXPECT_EQ(dlg.List(kind)->Rows().MaxRecords(), 7);
    dlg.findChild<QPushButton*>("m_btnStartStop")->click();
    for (int i = 0; i < 3; ++i)
        Tick();
    // With a cap of 7 records, further ticks may not grow a list past 7 rows.
    EXPECT_LE(dlg.Model(DataLogKind::Cpu)->rowCount(), 7);
}

TEST_F(DataLogPageTest, SaveAsCsvWritesOneParsableFilePerList)
{
    // std::system returns non-zero when python3 cannot run, and the test is skipped instead of
    // failing.
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    struct Case {
        const char* profile;
        std::vector<std::string> suffixes;
    };
    const Case cases[] = {{"server", {"cpu_klflog.csv", "mem_klflog.csv"}},
                          {"desktop-gfx", {"cpu_klflog.csv", "mem_klflog.csv", "gfx_klflog.csv"}}};
    for (const Case& c : cases) {
        TempFolder folder;
        // A fresh prompter per case makes the results count only this case's saves.
        prompter = FakePrompter{};
        CDataLogDlg& dlg = Page(c.profile);
        // Logs go into the case's own temporary folder, so counting its files counts only this
        // save.
        prompter.answer = LogSettings{folder.Path().string(), 0, 10000};
        Action("actLogSettings")->trigger();
        dlg.findChild<QPushButton*>("m_btnStartStop")->click();
        Tick();
        Tick();
        Action("actSaveCsv")->trigger();

        ASSERT_EQ(prompter.results.size(), c.suffixes.size()) << c.profile;
        for (const DataLogSaveResult& result : prompter.results)
            EXPECT_EQ(result.outcome, DataLogSaveResult::Outcome::Saved) << result.message;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            files.push_back(entry.path());
        ASSERT_EQ(files.size(), c.suffixes.size()) << c.profile;

        // From the title line on every line has the title's field count and there is one line per
        // row; the information block above it is free text.
        const fs::path script = folder.Path().parent_path() / (folder.Path().filename().string() + ".py");
        // The script finds the first row whose first field is "Time", then requires one row per
        // model row after it and the title's field count on every row from there. On any mismatch
        // it exits non-zero with the counts.
        std::ofstream(script) << "import csv, sys\n"
                                 "name, expected = sys.argv[1], int(sys.argv[2])\n"
                                 "rows = list(csv.reader(open(name, newline='')))\n"
                                 "start = next(i for i, r in enumerate(rows) if r and r[0] == 'Time')\n"
                                 "counts = {len(r) for r in rows[start:]}\n"
                                 "if len(rows) - start - 1 != expected or counts != {len(rows[start])}:\n"
                                 "    sys.exit(name + ': ' + str(counts) + ' ' + str(len(rows) - start - 1))\n";
        for (size_t i = 0; i < c.suffixes.size(); ++i) {
            // The i-th suffix is paired with the kind whose value is i.
            const DataLogKind kind = static_cast<DataLogKind>(i);
            const auto file = std::find_if(files.begin(), files.end(), [&](const fs::path& p) {
                const std::string name = p.filename().string();
                // A name must end in "_" plus the suffix and have something before it, so the bare
                // suffix alone does not match.
                return name.size() > c.suffixes[i].size() && name.ends_with("_" + c.suffixes[i]);
            });
            ASSERT_NE(file, files.end()) << c.suffixes[i];
            // Paths are single-quoted for the shell, and the model's current row count is passed
            // as the expected number of data rows.
            const std::string command = "python3 '" + script.string() + "' '" + file->string() + "' " +
                                        std::to_string(dlg.Model(kind)->rowCount());
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
        fs::remove(script);
        page.reset();
    }
}

TEST(DataLogSettingsDlgTest, FieldsAreCheckedWithTheSharedMessages)
{
    struct Case {
        const char* stopAfter;
        const char* maxRecords;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"0", "1", ""},
        {"999999", "99999999", ""},
        {"12", "0", "Enter an integer between 1 and 99999999."},
        {"-1", "10", "Enter an integer between 0 and 999999."},
        {"abc", "10", "Enter an integer."},
        {"10", "1x", "Enter an integer."},
    };
    for (const Case& c : cases) {
        // Every case starts from the same old settings, so an accepted case shows that the new
        // values replaced them.
        CDataLogSettingsDlg dlg(LogSettings{"/old", 3, 100});
        EXPECT_EQ(dlg.windowTitle(), "KLF Log Settings");
        QString shown;
        // m_showError is replaced so the error text is captured instead of shown.
        dlg.m_showError = [&](const QString& text) { shown = text; };
        // A path with shell and markup characters must come back unchanged.
        dlg.findChild<QLineEdit*>("m_editLogPath")->setText("/new <&> path");
        dlg.findChild<QLineEdit*>("m_editStopAfter")->setText(c.stopAfter);
        dlg.findChild<QLineEdit*>("m_editMaxRecords")->setText(c.maxRecords);
        dlg.accept();
        EXPECT_EQ(shown.toStdString(), c.message) << c.stopAfter << " " << c.maxRecords;
        // An empty message marks a case that must be accepted; any other text means rejected.
        EXPECT_EQ(dlg.result(), *c.message ? QDialog::Rejected : QDialog::Accepted);
        if (*c.message)
            continue;
        EXPECT_EQ(dlg.Settings().m_strLogPath, "/new <&> path");
        EXPECT_EQ(dlg.Settings().m_nStopAfterSec, std::atoi(c.stopAfter));
        EXPECT_EQ(dlg.Settings().m_nMaxRecords, std::atoi(c.maxRecords));
    }
    CDataLogSettingsDlg dlg(LogSettings{});
    // The length limits match the widest accepted values, 999999 with 6 digits and 99999999 with
    // 8.
    EXPECT_EQ(dlg.findChild<QLineEdit*>("m_editStopAfter")->maxLength(), 6);
    EXPECT_EQ(dlg.findChild<QLineEdit*>("m_editMaxRecords")->maxLength(), 8);
}

TEST_F(DataLogPageTest, APageBuiltInPartSaysWhyAndNeverLogs)
{
    StartSystem("desktop-gfx");
    // The list factory throws for the graphics list after the CPU and memory lists were made, so
    // the page is built only in part.
    page = std::make_unique<CDataLogDlg>(TheSystem(), nullptr, &prompter, [](DataLogKind kind) {
        if (kind == DataLogKind::Gfx)
            throw std::bad_alloc();
        return std::make_unique<DataLogList>(kind);
    });
    EXPECT_TRUE(page->Controller().IsDisabled());
    const QString message = page->findChild<QLabel*>("lblDisabled")->text();
    EXPECT_TRUE(message.startsWith("The Data Log page could not be built")) << message.toStdString();
    for (DataLogKind kind : {DataLogKind::Cpu, DataLogKind::Mem, DataLogKind::Gfx}) {
        // The CPU and memory lists, made before the throw, are not kept either: no list or model
        // is exposed.
        EXPECT_EQ(page->List(kind), nullptr);
        EXPECT_EQ(page->Model(kind), nullptr);
    }
    page->findChild<QPushButton*>("m_btnStartStop")->click();  // disabled: no effect
    // Calling StartStop directly is refused too, not just the disabled button.
    page->Controller().StartStop();
    EXPECT_FALSE(page->Controller().IsLogging());
    Tick();
    // Saving from the disabled page reports nothing to the prompter.
    page->SaveAs(DataLogFileFormat::Csv);
    EXPECT_TRUE(prompter.results.empty());
}

namespace {

// Start and Stop do nothing, so the Monitor samples only when the test calls its Tick.
class IdleMonitorTimer : public MonitorTimer {
public:
    void Start(int) override {}
    void Stop() override {}
};

}  // namespace

// The Monitor samples the graphics energy counter four times a second, the Data Log once: the Data
// Log's graphics power still reads the steady idle load, never the Monitor's last quarter second.
TEST_F(DataLogPageTest, GraphicsPowerStaysSteadyWhileTheMonitorSamplesToo)
{
    CDataLogDlg& dlg = Page("desktop-gfx");
    IdleMonitorTimer timer;
    MonitorPage monitor(TheSystem(), timer);
    monitor.Initialise();
    dlg.findChild<QPushButton*>("m_btnStartStop")->click();
    // Each simulated second holds four quarter-second Monitor ticks and then one Data Log tick.
    for (int second = 0; second < 5; ++second) {
        for (int quarter = 0; quarter < 4; ++quarter) {
            machine->AdvanceMicroseconds(250'000);
            monitor.Tick();
        }
        dlg.OnTimer();
    }
    const DataLogRows& rows = dlg.List(DataLogKind::Gfx)->Rows();
    // Five Data Log ticks while logging give five graphics rows.
    ASSERT_EQ(rows.RowCount(), 5u);
    for (size_t r = 0; r < rows.RowCount(); ++r)
        EXPECT_EQ(rows.Cell(r, 4), "0.50") << "row " << r;
}
