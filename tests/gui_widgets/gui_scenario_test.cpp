// The whole window on the simulated server, driven as a user drives it: the test configuration
// through the Edit menu's dialogs, Start and Stop, the pages' own buttons, the Data Log's saves,
// and the close. The simulated machine follows the real clock and takes its load from the
// workloads the window starts, so every reading checked here went through the whole program.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/LeftoverWorkloads.h"
#include "engine/TestConfig.h"
#include "gui/CpuConfigSheetDlg.h"
#include "gui/DataLogDlg.h"
#include "gui/DataLogTableModel.h"
#include "gui/GraphDlg.h"
#include "gui/GraphForm.h"
#include "gui/HWInfoDlg.h"
#include "gui/KLFDlg.h"
#include "gui/MemConfigSheetDlg.h"
#include "gui/MonitorDlg.h"
#include "gui/model/MonitorRows.h"
#include "gui/OptionsTreeCtrl.h"
#include "hw/LogicalProcessors.h"
#include "hw/System.h"
#include "platform/MachineSetup.h"
#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"
#include "support/CommaLocale.h"
#include "support/TempFolder.h"
#include "WindowLog.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kGlobalCtrlMsr = 0x38F;
constexpr uint32_t kFixedCtrlMsr = 0x38D;

// The address-sanitizer build runs several times slower, on a machine that may be busy.
constexpr int kLaunchMs = 180'000;
constexpr int kReadingsMs = 90'000;

// Answers the modal dialogs the window opens, in the order they come, the way a user would.
// A dialog nobody expected is recorded and cancelled, so that a test never hangs on one.
class ModalAnswers : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;

    ModalAnswers()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalAnswers::Poll);
        m_timer.start(10);
    }
    void Add(Answer answer) { m_answers.push_back(std::move(answer)); }
    bool Done() const { return m_answers.empty(); }
    const QStringList& Unexpected() const { return m_unexpected; }

private:
    void Poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (m_answers.empty()) {
            m_unexpected << w->windowTitle() + ": " +
                                (qobject_cast<QMessageBox*>(w) ? qobject_cast<QMessageBox*>(w)->text() : QString());
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
            return;
        }
        const Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        answer(w);
    }

    QTimer m_timer;
    std::deque<Answer> m_answers;
    QStringList m_unexpected;
};

// The leading number of a reading such as "3500 MHz", "24.31 %" or "81.2 W"; NaN for "" or "-".
double Number(const QString& text)
{
    static const QRegularExpression leading("^\\s*(-?[0-9]+(\\.[0-9]+)?)");
    const QRegularExpressionMatch match = leading.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : std::nan("");
}

bool HasDecimalComma(const std::string& text)
{
    static const std::regex comma("[0-9],[0-9]");
    return std::regex_search(text, comma);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool HavePython() { return std::system("python3 -c '' >/dev/null 2>&1") == 0; }

// Reads a saved CSV list with python's csv module and the HTML list of the same rows with its
// html.parser: checks their shape and that both hold the same cells ("-" in HTML for an empty
// one), then writes the table it read, tab-separated, for the test to look into.
constexpr const char* kCheckScript = R"(import csv, re, sys
from html.parser import HTMLParser
csv_path, html_path, out_path = sys.argv[1:4]
rows = list(csv.reader(open(csv_path, newline='')))
start = next(i for i, r in enumerate(rows) if r and r[0] == 'Time')
if any(len(r) != len(rows[start]) or r[-1] != '' for r in rows[start:]):
    sys.exit('uneven CSV rows')
table = [r[:-1] for r in rows[start:]]
time = re.compile(r'[0-9]{8}_[0-9]{6}_[0-9]{3}_[0-9]+')
number = re.compile(r'(-?[0-9]+(\.[0-9]+)?|0x[0-9A-F]+)?')
for r in table[1:]:
    if not time.fullmatch(r[0]) or not all(number.fullmatch(c) for c in r[1:]):
        sys.exit('not a C-locale row: ' + ','.join(r))
class Table(HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.in_cell = [], False
    def handle_starttag(self, tag, attrs):
        if tag == 'tr':
            self.rows.append([])
            self.in_cell = False
        elif tag in ('td', 'th') and self.rows:
            self.rows[-1].append('')
            self.in_cell = True
    def handle_data(self, data):
        if self.in_cell:
            self.rows[-1][-1] += data
parser = Table()
parser.feed(open(html_path, encoding='utf-8', errors='replace').read())
parser.close()
html = [[c.strip() for c in r] for r in parser.rows if r]
expected = [table[0]] + [[c if c else '-' for c in r] for r in table[1:]]
if html != expected:
    sys.exit('HTML differs from CSV: %d against %d rows' % (len(html), len(expected)))
with open(out_path, 'w') as out:
    for r in table:
        out.write('\t'.join(r) + '\n')
)";

// One table a saved list holds: the titles and the rows as the CSV reader gave them.
struct SavedTable {
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> rows;

    int Column(const std::string& title) const
    {
        const auto it = std::find(titles.begin(), titles.end(), title);
        return it == titles.end() ? -1 : static_cast<int>(it - titles.begin());
    }
    // The mean of a column over the rows whose `key` column is `value`.
    double Mean(const std::string& key, const std::string& value, const std::string& title) const
    {
        const int k = Column(key), c = Column(title);
        double sum = 0;
        int n = 0;
        for (const auto& row : rows)
            if (k >= 0 && c >= 0 && row.at(static_cast<size_t>(k)) == value && !row.at(static_cast<size_t>(c)).empty()) {
                sum += std::atof(row[static_cast<size_t>(c)].c_str());
                ++n;
            }
        return n ? sum / n : std::nan("");
    }
};

SavedTable ReadTable(const fs::path& path)
{
    SavedTable table;
    for (const std::string& line : Lines(ReadFile(path))) {
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream in(line);
        while (std::getline(in, cell, '\t'))
            cells.push_back(cell);
        if (line.ends_with('\t'))
            cells.emplace_back();
        if (table.titles.empty())
            table.titles = cells;
        else
            table.rows.push_back(cells);
    }
    return table;
}

// What one page shows of one socket's processor.
struct CpuReadings {
    double frequencyMHz = 0;
    double utilisation = 0;
    double powerW = 0;
    double temperature = 0;
};

std::ostream& operator<<(std::ostream& out, const CpuReadings& r)
{
    return out << r.frequencyMHz << " MHz, " << r.utilisation << " %, " << r.powerW << " W, " << r.temperature << " C";
}

class GuiScenarioTest : public ::testing::Test {
protected:
    TempFolder settingsDir{"klf-settings"};
    std::shared_ptr<platform::sim::SimMachine> machine;
    std::unique_ptr<CKLFDlg> window;
    ModalAnswers answers;
    QStringList messages;
    std::map<std::pair<int, uint32_t>, uint64_t> counterControls;  // (lp, msr) before the start

    void SetUp() override
    {
        if (!fs::exists(BinDir() / "ravcore") || !fs::exists(BinDir() / "ravmem"))
            GTEST_SKIP() << "the workloads are not built beside the tests";
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir.Path().string()));
        CTestConfig::ResetInstanceForTests();
        // As klf starts with KLF_MACHINE=sim:server: the machine follows the clock and the
        // workloads' activity board.
        std::string error;
        ASSERT_TRUE(platform::InstallMachine(platform::ParseMachineChoice("sim:server"), error)) << error;
        machine = std::dynamic_pointer_cast<platform::sim::SimMachine>(platform::Current().processors);
        ASSERT_TRUE(machine);
        theLogicalProcessorList.clear();
        theTwinlaneEnabled = false;
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            for (uint32_t msr : {kGlobalCtrlMsr, kFixedCtrlMsr})
                if (machine->HasMsr(msr))
                    counterControls[{lp, msr}] = machine->GetMsr(lp, msr);
        SystemHolder::Get().ResetForTests();
        ASSERT_TRUE(SystemHolder::Get().StartSystem(true, true));
        Config().BuildSocketDefaults();
    }
    void TearDown() override
    {
        window.reset();
        CTestConfig::ResetInstanceForTests();
        SystemHolder::Get().ResetForTests();
        theLogicalProcessorList.clear();
        std::string error;
        platform::InstallMachine(platform::MachineChoice{}, error);
        machine.reset();
    }

    static fs::path BinDir() { return fs::path(QApplication::applicationDirPath().toStdString()); }
    static CTestConfig& Config() { return *CTestConfig::GetInstance(); }
    static System& TheSystem() { return *SystemHolder::Get().GetSystem(); }
    static CPU& Cpu(unsigned socket) { return *TheSystem().GetCPUSampler(socket)->GetCPU(); }
    static size_t OwnWorkloads() { return FindLeftoverWorkloads("/proc", BinDir()).size(); }

    template <class T>
    T* Find(const char* name, QObject* in = nullptr) const
    {
        T* child = (in ? in : window.get())->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QTabWidget* Tabs() const
    {
        return window->centralWidget()->findChild<QTabWidget*>("m_tabCtrl", Qt::FindDirectChildrenOnly);
    }
    template <class T>
    T* Page(CKLFDlg::Page page) const
    {
        return qobject_cast<T*>(Tabs()->widget(page));
    }
    CMonitorDlg* Monitor() const { return Page<CMonitorDlg>(CKLFDlg::kPageMonitor); }
    CGraphDlg* Graph() const { return Page<CGraphDlg>(CKLFDlg::kPageGraph); }
    CDataLogDlg* DataLog() const { return Page<CDataLogDlg>(CKLFDlg::kPageDataLog); }

    static void ClickTab(QTabWidget* tabs, int index)
    {
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
        EXPECT_EQ(tabs->currentIndex(), index);
    }
    static void ClickOk(QWidget* dialog)
    {
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr) << dialog->windowTitle().toStdString();
        buttons->button(QDialogButtonBox::Ok)->click();
    }
    // Runs a menu command that opens a modal dialog, answered by `answer`.
    void Through(const char* action, ModalAnswers::Answer answer)
    {
        answers.Add(std::move(answer));
        Find<QAction>(action)->trigger();
        EXPECT_TRUE(answers.Done()) << action << ": the dialog never came";
    }
    bool LogHas(const std::string& text) const { return WindowLogHas(*window, text); }

    void Open()
    {
        window = std::make_unique<CKLFDlg>(TheSystem(), Config());
        window->SetMessageHook([this](const QString& text) { messages << text; });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The Summary page: a group with rows for each socket's processor and memory.
    void CheckSummary()
    {
        ClickTab(Tabs(), CKLFDlg::kPageSummary);
        const QTreeWidget* tree = Page<CHWInfoDlg>(CKLFDlg::kPageSummary)->Report();
        QStringList groups;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            groups << tree->topLevelItem(i)->text(0);
            EXPECT_GT(tree->topLevelItem(i)->childCount(), 0) << groups.back().toStdString();
        }
        for (const char* group : {"CPU 0", "CPU 1", "Memory 0", "Memory 1"})
            EXPECT_TRUE(groups.contains(group)) << group << " in " << groups.join(", ").toStdString();
    }

    // Unticks every core of a core tree, then ticks the first `count`, with Space as a user would.
    static void PickCores(COptionsTreeCtrl* tree, int count)
    {
        ASSERT_NE(tree, nullptr);
        OptionsTreeModel& model = tree->Model();
        constexpr OptionsTreeModel::ItemId group = 0;
        ASSERT_TRUE(model.IsValid(group));
        for (int i = 0; i < 2 && (model.IsOn(group) || model.IsMixed(group)); ++i) {
            tree->setCurrentItem(tree->ItemFor(group));
            QTest::keyClick(tree, Qt::Key_Space);
        }
        const std::vector<OptionsTreeModel::ItemId>& cores = model.Children(group);
        ASSERT_GE(cores.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            tree->setCurrentItem(tree->ItemFor(cores[static_cast<size_t>(k)]));
            QTest::keyClick(tree, Qt::Key_Space);
        }
        for (size_t k = 0; k < cores.size(); ++k)
            EXPECT_EQ(model.IsOn(cores[k]), k < static_cast<size_t>(count)) << "core " << k;
    }

    // The CPU sheet, for the test chosen in the window's list: socket 1 off; on socket 0 the
    // first `cores` cores at `powerText`, when the test takes them.
    void ConfigureCpuOnSocket0(int cores, const QString& powerText)
    {
        Through("actCpuTestConfig", [&](QWidget* w) {
            auto* sheet = qobject_cast<CCpuConfigSheetDlg*>(w);
            if (!sheet) {
                ADD_FAILURE() << "not the CPU sheet: " << w->windowTitle().toStdString();
                w->close();
                return;
            }
            ClickTab(sheet->Tabs(), 1);
            QWidget* socket0 = sheet->Tabs()->widget(1);
            EXPECT_TRUE(Find<QCheckBox>("chkSelect", socket0)->isChecked());
            auto* level = Find<QComboBox>("cbPowerLevel", socket0);
            if (!powerText.isEmpty()) {
                EXPECT_TRUE(level->isEnabled()) << "the chosen test takes a power level";
                level->setCurrentIndex(level->findText(powerText));
                EXPECT_EQ(level->currentText(), powerText);
                PickCores(Find<COptionsTreeCtrl>("treeCores", socket0), cores);
            }
            ClickTab(sheet->Tabs(), 2);
            Find<QCheckBox>("chkSelect", sheet->Tabs()->widget(2))->click();
            ClickOk(sheet);
        });
        EXPECT_EQ(Config().m_sockets.at(0).m_bCpuSelected, 1);
        EXPECT_EQ(Config().m_sockets.at(1).m_bCpuSelected, 0);
    }

    // The Data Log writes into `folder`: set through its Log Settings dialog.
    void SetDataLogFolder(const QString& folder)
    {
        ClickTab(Tabs(), CKLFDlg::kPageDataLog);
        answers.Add([&](QWidget* w) {
            auto* path = w->findChild<QLineEdit*>("m_editLogPath");
            if (!path) {
                ADD_FAILURE() << "not the log settings: " << w->windowTitle().toStdString();
                w->close();
                return;
            }
            path->setText(folder);
            ClickOk(w);
        });
        Find<QAction>("actLogSettings", DataLog())->trigger();
        EXPECT_TRUE(answers.Done());
        EXPECT_EQ(DataLog()->Settings().m_strLogPath, folder.toStdString());
    }

    void ClickStart()
    {
        Find<QPushButton>("m_btnStart")->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->TestJobRunning(); }, kLaunchMs)) << "the launch never ended";
        EXPECT_TRUE(window->Controller().IsRunning());
        EXPECT_TRUE(QTest::qWaitFor([this] { return LogHas("Test launch OK."); }, 5000));
        EXPECT_FALSE(Find<QPushButton>("m_btnStart")->isEnabled());
        EXPECT_TRUE(Find<QPushButton>("m_btnStop")->isEnabled());
    }
    void ClickStop()
    {
        Find<QPushButton>("m_btnStop")->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->TestJobRunning(); }, kLaunchMs)) << "the stop never ended";
        EXPECT_FALSE(window->Controller().IsRunning());
        EXPECT_TRUE(QTest::qWaitFor([this] { return LogHas("...done."); }, 5000));
        EXPECT_EQ(OwnWorkloads(), 0u) << "a workload outlived the stop";
        EXPECT_TRUE(Find<QPushButton>("m_btnStart")->isEnabled());
    }

    // Starts or stops the Monitor, the Graph and the Data Log with each page's own button, on
    // its own tab; the Monitor runs from the start.
    void SetPagesRunning(bool run)
    {
        struct PageButton {
            CKLFDlg::Page page;
            const char* button;
            QString runningText;  // the button offers to stop
        };
        const PageButton pages[] = {{CKLFDlg::kPageMonitor, "m_btnStartStop", "Stop &Monitor"},
                                    {CKLFDlg::kPageGraph, "m_btnStartGraph", "Stop &Graph"},
                                    {CKLFDlg::kPageDataLog, "m_btnStartStop", "Stop &Log"}};
        for (const PageButton& p : pages) {
            ClickTab(Tabs(), p.page);
            auto* button = Find<QPushButton>(p.button, Tabs()->widget(p.page));
            if ((button->text() == p.runningText) != run)
                QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(button->text() == p.runningText, run) << button->text().toStdString();
        }
        if (!run)
            return;
        // Ticks come faster than the defaults, so the scenario needs fewer seconds.
        Find<QComboBox>("m_cbInterval", Monitor())->setCurrentText("500");
        EXPECT_EQ(Monitor()->Timer().interval(), 500);
    }

    // --- what the pages show of a socket ---

    CpuReadings MonitorCpu(int socket) const
    {
        const QAbstractItemModel* model = Find<QTreeView>("m_wndCpuReport", Monitor())->model();
        const auto cell = [&](int item) {
            return model->index(socket, MonitorColumnIndex(kMonitorCpuColumns, item)).data().toString();
        };
        return {Number(cell(1)), Number(cell(3)), Number(cell(13)), Number(cell(10))};
    }
    // Item `item` of socket `socket`'s memory group on the Monitor.
    double MonitorMem(int socket, int item) const
    {
        const QAbstractItemModel* model = Find<QTreeView>("m_wndMemReport", Monitor())->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == QString("MEM_%1").arg(socket))
                return Number(model->index(r, MonitorColumnIndex(kMonitorMemColumns, item)).data().toString());
        return std::nan("");  // no such row
    }
    const GraphChartModel& GraphOf(int socket) const { return Graph()->Forms().at(static_cast<size_t>(socket))->Model(); }
    CpuReadings GraphCpu(int socket) const
    {
        const GraphChartModel& m = GraphOf(socket);
        if (m.PointCount() == 0)
            return {std::nan(""), std::nan(""), std::nan(""), std::nan("")};
        const size_t last = m.PointCount() - 1;
        return {m.Value(kSeriesCpuFrequency, last), m.Value(kSeriesCpuUsage, last), m.Value(kSeriesCpuPower, last),
                m.Value(kSeriesCpuTemperature, last)};
    }
    // A Data Log list's newest row of a socket, by column title; the socket is in `keyTitle`.
    QString DataLogCell(DataLogKind kind, const char* keyTitle, int socket, const char* title) const
    {
        const DataLogTableModel* model = DataLog()->Model(kind);
        int key = -1, column = -1;
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString header = model->headerData(c, Qt::Horizontal).toString();
            key = header == keyTitle ? c : key;
            column = header == title ? c : column;
        }
        EXPECT_TRUE(key >= 0 && column >= 0) << keyTitle << " " << title;
        int newest = -1;
        QString newestTime;
        for (int r = 0; key >= 0 && column >= 0 && r < model->rowCount(); ++r) {
            const QString time = model->index(r, 0).data().toString();
            if (model->index(r, key).data().toString() == QString::number(socket) && (newest < 0 || time > newestTime)) {
                newest = r;
                newestTime = time;
            }
        }
        return newest < 0 ? QString() : model->index(newest, column).data().toString();
    }
    CpuReadings DataLogCpu(int socket) const
    {
        const auto cell = [&](const char* title) { return Number(DataLogCell(DataLogKind::Cpu, "CPU", socket, title)); };
        return {cell("CoreFreq (MHz)"), cell("Utils (%)"), cell("Power (W)"), cell("Temp (C)")};
    }
    int DataLogRows(DataLogKind kind) const { return DataLog()->Model(kind)->rowCount(); }
    bool PagesHaveTicked(int ticks) const
    {
        return GraphOf(0).PointCount() >= static_cast<size_t>(ticks) && DataLogRows(DataLogKind::Cpu) >= 2 * ticks &&
               DataLogRows(DataLogKind::Mem) >= 2 * ticks;
    }

    // Every text the pages show, for the decimal-point check.
    QStringList PageTexts() const
    {
        QStringList texts;
        const std::function<void(const QAbstractItemModel*, const QModelIndex&)> walk =
            [&](const QAbstractItemModel* model, const QModelIndex& parent) {
                for (int r = 0; r < model->rowCount(parent); ++r)
                    for (int c = 0; c < model->columnCount(parent); ++c) {
                        const QModelIndex index = model->index(r, c, parent);
                        texts << index.data().toString();
                        if (c == 0)
                            walk(model, index);
                    }
            };
        for (const char* view : {"m_wndCpuReport", "m_wndMemReport", "m_wndThreadReport"})
            walk(Find<QAbstractItemView>(view, Monitor())->model(), {});
        walk(Page<CHWInfoDlg>(CKLFDlg::kPageSummary)->Report()->model(), {});
        for (DataLogKind kind : {DataLogKind::Cpu, DataLogKind::Mem})
            walk(DataLog()->Model(kind), {});
        return texts;
    }
    void ExpectNoDecimalCommaOnThePages() const
    {
        int numbers = 0;
        for (const QString& text : PageTexts()) {
            EXPECT_FALSE(HasDecimalComma(text.toStdString())) << text.toStdString();
            numbers += text.contains('.') ? 1 : 0;
        }
        EXPECT_GT(numbers, 20) << "the pages show decimals";
    }

    // Saves the Data Log as CSV, text and HTML into `folder` (set before) and reads every list
    // back: the CSV and HTML through python's readers, the text against the CSV.
    std::map<std::string, SavedTable> SaveAndReadDataLog(const fs::path& folder)
    {
        ClickTab(Tabs(), CKLFDlg::kPageDataLog);
        QStringList saved;
        for (const char* action : {"actSaveCsv", "actSaveText", "actSaveHtml"}) {
            for (int list = 0; list < 2; ++list)  // CPU and MEM; the server has no graphics
                answers.Add([&saved](QWidget* w) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    if (!box) {
                        ADD_FAILURE() << "not a message box: " << w->windowTitle().toStdString();
                        w->close();
                        return;
                    }
                    EXPECT_EQ(box->icon(), QMessageBox::Information) << box->text().toStdString();
                    saved << box->text();
                    box->accept();
                });
            Find<QAction>(action, DataLog())->trigger();
            EXPECT_TRUE(answers.Done()) << action;
        }
        EXPECT_EQ(saved.size(), 6) << saved.join("\n").toStdString();

        std::map<std::string, SavedTable> tables;
        const auto file = [&folder](const std::string& suffix) {
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().filename().string().ends_with(suffix))
                    return entry.path();
            ADD_FAILURE() << "no file *" << suffix << " in " << folder;
            return fs::path();
        };
        const bool python = HavePython();
        if (python)
            std::ofstream(folder / "check.py") << kCheckScript;
        struct List {
            const char* name;
            const char* csv;
            const char* text;
            const char* html;
            DataLogKind kind;
        };
        for (const List& list : {List{"cpu", "_cpu_klflog.csv", "_KLF-CPU.txt", "_KLF-CPU.html", DataLogKind::Cpu},
                                 List{"mem", "_mem_klflog.csv", "_KLF-MEM.txt", "_KLF-MEM.html", DataLogKind::Mem}}) {
            const fs::path csv = file(list.csv), text = file(list.text), html = file(list.html);
            if (csv.empty() || text.empty() || html.empty())
                continue;
            // No decimal comma in the text and HTML files (the CSV's commas are its separators;
            // its reader checks every number).
            for (const fs::path& path : {text, html})
                EXPECT_FALSE(HasDecimalComma(ReadFile(path))) << path;

            // The text file's rows are the CSV's, space-separated.
            const std::vector<std::string> csvLines = Lines(ReadFile(csv)), textLines = Lines(ReadFile(text));
            const auto title = [](const std::vector<std::string>& lines, char separator) {
                return std::find_if(lines.begin(), lines.end(), [separator](const std::string& line) {
                    return line.rfind(std::string("Time") + separator, 0) == 0;
                });
            };
            const auto csvTitle = title(csvLines, ','), textTitle = title(textLines, ' ');
            if (csvTitle == csvLines.end() || textTitle == textLines.end()) {
                ADD_FAILURE() << list.name << ": no title line";
                continue;
            }
            std::vector<std::string> csvRows(csvTitle + 1, csvLines.end()), textRows(textTitle + 1, textLines.end());
            std::erase(csvRows, std::string());
            std::erase(textRows, std::string());
            EXPECT_EQ(csvRows.size(), static_cast<size_t>(DataLogRows(list.kind))) << list.name;
            for (std::string& row : textRows)
                std::replace(row.begin(), row.end(), ' ', ',');
            EXPECT_EQ(textRows, csvRows) << list.name;

            if (!python)
                continue;
            const fs::path out = folder / (std::string(list.name) + ".tsv");
            const std::string command = "python3 '" + (folder / "check.py").string() + "' '" + csv.string() + "' '" +
                                        html.string() + "' '" + out.string() + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            tables[list.name] = ReadTable(out);
            EXPECT_EQ(tables[list.name].rows.size(), csvRows.size()) << list.name;
        }
        if (!python)
            std::printf("python3 is missing: the CSV and HTML readers were not run\n");
        return tables;
    }

    // Closes the window as its close box does, and checks what the close puts back.
    void CloseAndCheckRestored(bool turbo, int uncore)
    {
        window->close();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, kLaunchMs));
        for (unsigned s = 0; s < TheSystem().GetSocketCount(); ++s) {
            EXPECT_EQ(Cpu(s).IsCoreTurboEnabled(0), turbo) << "socket " << s;
            EXPECT_EQ(Cpu(s).ReadUncoreMaxRatio(), uncore) << "socket " << s;
        }
        ASSERT_FALSE(counterControls.empty());
        for (const auto& [where, value] : counterControls)
            EXPECT_EQ(machine->GetMsr(where.first, where.second), value)
                << "processor " << where.first << std::hex << " MSR 0x" << where.second;
        EXPECT_EQ(OwnWorkloads(), 0u);
        EXPECT_TRUE(answers.Unexpected().isEmpty()) << answers.Unexpected().join("\n").toStdString();
        EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    }

    // The processor settings are changed from the Tools menu before the run, so that the close
    // has something to put back: the values from before the window are returned.
    std::pair<bool, int> ToggleTurboAndUncore()
    {
        const bool turbo = Cpu(0).IsCoreTurboEnabled(0);
        const int uncore = Cpu(0).ReadUncoreMaxRatio();
        Find<QAction>("actToggleTurbo")->trigger();
        Find<QAction>("actToggleUncoreTurbo")->trigger();
        EXPECT_NE(Cpu(1).IsCoreTurboEnabled(0), turbo);
        EXPECT_NE(Cpu(1).ReadUncoreMaxRatio(), uncore);
        return {turbo, uncore};
    }
    // The counter controls the samplers programmed differ from the ones before the window.
    bool CountersProgrammed() const
    {
        for (const auto& [where, value] : counterControls)
            if (machine->GetMsr(where.first, where.second) != value)
                return true;
        return false;
    }
};

TEST_F(GuiScenarioTest, CpuTestOnSocketZeroShowsOnEveryPageAndItsLogSavesInThreeFormats)
{
    constexpr int kCores = 8;  // of 28, with two threads each
    Open();
    CheckSummary();
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    SetDataLogFolder(logs.path());
    const auto [turbo, uncore] = ToggleTurboAndUncore();

    // "3. Core Non-AVX" from the list, then its power level and cores in the CPU sheet.
    Find<QComboBox>("m_cbCpuTest")->setCurrentIndex(2);
    ConfigureCpuOnSocket0(kCores, " 80 %");
    EXPECT_EQ(Config().m_sockets[0].m_nCpuPowerLevel, 80);
    ClickStart();
    EXPECT_TRUE(LogHas("CPU Test #3 started."));
    EXPECT_EQ(OwnWorkloads(), 2u * kCores) << "one per thread of the chosen cores of socket 0 only";
    SetPagesRunning(true);

    // The load: 16 of socket 0's 56 threads busy 80 % of the time; socket 1 idles.
    const unsigned threads = Cpu(0).GetThreadCount();
    ASSERT_EQ(threads, 56u);
    const double busy = 100.0 * 2 * kCores * 0.8 / threads;
    const auto loaded = [&](const CpuReadings& s0, const CpuReadings& s1) {
        return s0.utilisation > s1.utilisation + busy / 2 && s0.powerW > s1.powerW + 15 &&
               s0.frequencyMHz < s1.frequencyMHz && s0.temperature >= s1.temperature + 10;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return PagesHaveTicked(6) && loaded(MonitorCpu(0), MonitorCpu(1)) && loaded(GraphCpu(0), GraphCpu(1)) &&
                   loaded(DataLogCpu(0), DataLogCpu(1));
        },
        kReadingsMs))
        << "Monitor: " << MonitorCpu(0) << " | " << MonitorCpu(1) << "\nGraph: " << GraphCpu(0) << " | "
        << GraphCpu(1) << "\nData Log: " << DataLogCpu(0) << " | " << DataLogCpu(1);
    EXPECT_TRUE(CountersProgrammed());
    struct Shown {
        const char* page;
        CpuReadings s0, s1;
    };
    const double expected = (2 * kCores * 80 + (threads - 2 * kCores) * 2.0) / threads;  // idle threads show 2 %
    for (const Shown& p : {Shown{"Monitor", MonitorCpu(0), MonitorCpu(1)}, Shown{"Graph", GraphCpu(0), GraphCpu(1)},
                           Shown{"Data Log", DataLogCpu(0), DataLogCpu(1)}}) {
        const char* name = p.page;
        EXPECT_NEAR(p.s0.utilisation, expected, 4) << name;
        EXPECT_LT(p.s1.utilisation, 4) << name << ": socket 1 stays idle";
        EXPECT_LT(p.s1.powerW, 50) << name;
        EXPECT_GE(p.s1.frequencyMHz, 3700) << name << ": an idle package runs near its highest turbo";
    }

    ClickStop();
    SetPagesRunning(false);
    const auto tables = SaveAndReadDataLog(fs::path(logs.path().toStdString()));
    if (tables.count("cpu")) {
        const SavedTable& cpu = tables.at("cpu");
        EXPECT_GT(cpu.Mean("CPU", "0", "Power (W)"), cpu.Mean("CPU", "1", "Power (W)") + 15);
        EXPECT_GT(cpu.Mean("CPU", "0", "Utils (%)"), cpu.Mean("CPU", "1", "Utils (%)") + busy / 2);
    }
    CloseAndCheckRestored(turbo, uncore);
}

// The memory test runs under a numeric locale with a decimal comma: every number the pages
// show and the saved files hold keeps its point.
TEST_F(GuiScenarioTest, MemoryTestOnSocketZeroDrivesItsTrafficUnderACommaLocale)
{
    const CommaLocale comma;
    if (!comma.Active()) {
        if (CommaLocale::Required())
            FAIL() << CommaLocale::kMissingButRequired;
        std::printf("no locale with a decimal comma here: the run keeps the C locale\n");
    }
    Open();
    CheckSummary();
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    SetDataLogFolder(logs.path());
    const bool turbo = Cpu(0).IsCoreTurboEnabled(0);
    const int uncore = Cpu(0).ReadUncoreMaxRatio();

    Find<QCheckBox>("m_chkCpuTest")->click();
    Find<QCheckBox>("m_chkMemTest")->click();
    Find<QComboBox>("m_cbMemTest")->setCurrentIndex(0);  // "1. Seq Read"
    Through("actMemTestConfig", [&](QWidget* w) {
        auto* sheet = qobject_cast<CMemConfigSheetDlg*>(w);
        if (!sheet) {
            ADD_FAILURE() << "not the memory sheet: " << w->windowTitle().toStdString();
            w->close();
            return;
        }
        ClickTab(sheet->Tabs(), 1);
        PickCores(Find<COptionsTreeCtrl>("treeMemCores", sheet->Tabs()->widget(1)), 2);
        ClickTab(sheet->Tabs(), 2);
        Find<QCheckBox>("chkSelect", sheet->Tabs()->widget(2))->click();
        ClickOk(sheet);
    });
    EXPECT_EQ(Config().m_sockets.at(1).m_bMemSelected, 0);
    ClickStart();
    EXPECT_GT(OwnWorkloads(), 0u);
    SetPagesRunning(true);

    constexpr int kReadBw = 18;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const double bw0 = Number(DataLogCell(DataLogKind::Mem, "MEM", 0, "Read BW (MB)"));
            const double bw1 = Number(DataLogCell(DataLogKind::Mem, "MEM", 1, "Read BW (MB)"));
            return PagesHaveTicked(4) && MonitorMem(0, kReadBw) > 10 * std::max(1.0, MonitorMem(1, kReadBw)) &&
                   bw0 > 10 * std::max(1.0, bw1) &&
                   GraphCpu(0).utilisation > GraphCpu(1).utilisation &&
                   GraphOf(0).Value(kSeriesMemPower, GraphOf(0).PointCount() - 1) >
                       GraphOf(1).Value(kSeriesMemPower, GraphOf(1).PointCount() - 1);
        },
        kReadingsMs))
        << "Monitor read BW: " << MonitorMem(0, kReadBw) << " | " << MonitorMem(1, kReadBw) << "; Data Log: "
        << DataLogCell(DataLogKind::Mem, "MEM", 0, "Read BW (MB)").toStdString() << " | "
        << DataLogCell(DataLogKind::Mem, "MEM", 1, "Read BW (MB)").toStdString();
    ExpectNoDecimalCommaOnThePages();

    ClickStop();
    SetPagesRunning(false);
    const auto tables = SaveAndReadDataLog(fs::path(logs.path().toStdString()));
    if (tables.count("mem")) {
        const SavedTable& mem = tables.at("mem");
        EXPECT_GT(mem.Mean("MEM", "0", "Read BW (MB)"), 10 * std::max(1.0, mem.Mean("MEM", "1", "Read BW (MB)")));
    }
    CloseAndCheckRestored(turbo, uncore);
}

// PMAX on socket 0: all its threads start together once every workload has connected, run the
// post-spike time and are released; the package power shows the spike and its end.
TEST_F(GuiScenarioTest, PmaxOnSocketZeroShowsTheSpikeAndItsRelease)
{
    // Socket 0 idles near 44 W and reaches 205 W with every thread busy; a spike is well above
    // idle even when a busy machine starves some workloads of their reports.
    constexpr double kIdleW = 60;
    constexpr double kSpikeW = 120;
    Open();
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    SetDataLogFolder(logs.path());
    const bool turbo = Cpu(0).IsCoreTurboEnabled(0);
    const int uncore = Cpu(0).ReadUncoreMaxRatio();

    Find<QComboBox>("m_cbCpuTest")->setCurrentIndex(5);  // "6. Pmax"
    ConfigureCpuOnSocket0(0, {});
    Through("actPmaxTestConfig", [&](QWidget* w) {
        auto* preSync = w->findChild<QLineEdit*>("m_editPreSync");
        if (!preSync) {
            ADD_FAILURE() << "not the PMAX dialog: " << w->windowTitle().toStdString();
            w->close();
            return;
        }
        preSync->setText("1000");
        Find<QLineEdit>("m_editPostRun", w)->setText("3000");
        Find<QLineEdit>("m_editIdle", w)->setText("1");
        ClickOk(w);
    });
    EXPECT_EQ(Config().m_nPmaxPreSyncMs.load(), 1000);
    EXPECT_EQ(Config().m_nPmaxPostRunMs.load(), 3000);
    SetPagesRunning(true);
    ClickStart();

    // The Monitor shows the package's power now; the highest it showed is the spike.
    double monitorPeak = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            monitorPeak = std::max(monitorPeak, MonitorCpu(0).powerW);
            return LogHas("Waiting for PMAX Idle time");
        },
        kLaunchMs))
        << "the first spike cycle never ended";
    EXPECT_TRUE(LogHas("Waiting for PMAX Spike pre-sync... 1000 msec"));
    EXPECT_TRUE(LogHas("Waiting for PMAX Spike post-run... 3000 msec"));
    EXPECT_GT(monitorPeak, kSpikeW);

    // On the Graph and in the Data Log: low while the workloads wait, high after the release,
    // low again once they are killed.
    // Somewhere an idle reading, a later spike and a later idle one again (the oldest rows
    // may already be a spike's, or gone).
    const auto spikeAndRelease = [](const std::vector<double>& power) {
        const auto idle = [](double w) { return w < kIdleW; };
        const auto waiting = std::find_if(power.begin(), power.end(), idle);
        const auto spike = std::find_if(waiting, power.end(), [](double w) { return w > kSpikeW; });
        return std::find_if(spike, power.end(), idle) != power.end();
    };
    const auto graphPower = [this](int socket) {
        std::vector<double> power;
        for (size_t i = 0; i < GraphOf(socket).PointCount(); ++i)
            power.push_back(GraphOf(socket).Value(kSeriesCpuPower, i));
        return power;
    };
    const auto dataLogPower = [this](int socket) {
        // Rows newest first: the socket's rows reversed are in time order.
        const DataLogTableModel* model = DataLog()->Model(DataLogKind::Cpu);
        int key = -1, column = -1;
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString header = model->headerData(c, Qt::Horizontal).toString();
            key = header == "CPU" ? c : key;
            column = header == "Power (W)" ? c : column;
        }
        std::vector<std::pair<QString, double>> rows;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, key).data().toString() == QString::number(socket))
                rows.emplace_back(model->index(r, 0).data().toString(), Number(model->index(r, column).data().toString()));
        std::sort(rows.begin(), rows.end());
        std::vector<double> power;
        for (const auto& row : rows)
            power.push_back(row.second);
        return power;
    };
    const auto text = [](const std::vector<double>& power) {
        std::string joined;
        for (double w : power)
            joined += std::to_string(static_cast<int>(w)) + " ";
        return joined;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return spikeAndRelease(graphPower(0)) && spikeAndRelease(dataLogPower(0)); },
                                kReadingsMs))
        << "socket 0 power (W), Graph: " << text(graphPower(0)) << "; Data Log: " << text(dataLogPower(0));
    for (const auto& power : {graphPower(1), dataLogPower(1)}) {
        ASSERT_FALSE(power.empty());
        EXPECT_LT(*std::max_element(power.begin(), power.end()), kIdleW) << "socket 1 never spikes";
    }

    ClickStop();
    SetPagesRunning(false);
    EXPECT_TRUE(LogHas("...done."));
    CloseAndCheckRestored(turbo, uncore);
}

}  // namespace
