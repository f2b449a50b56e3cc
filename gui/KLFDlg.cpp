/*
 * Builds and drives the main window: tab pages, test selection, Start and Stop buttons, message
 * log, status bar and menus. A TestController holds the test logic, and this window serves it as
 * view, prompter, clock and sleeper, while the TestRunPort links it to the hardware model and the
 * log. Start and stop work runs on a worker thread through RunJob, whose completion is posted back
 * to the GUI thread. View calls go through OnGuiThread, so they work from either thread. A close
 * during a job waits for the stop, and the close steps restore the hardware and save the
 * placement.
 */
#include "KLFDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <stdexcept>

#include "engine/ProductIdentity.h"
#include "engine/TestConfig.h"
#include "gui/AboutDlg.h"
#include "gui/Colors.h"
#include "gui/CpuConfigSheetDlg.h"
#include "gui/DataLogDlg.h"
#include "gui/EditRunTimeDlg.h"
#include "gui/GraphDlg.h"
#include "gui/HWInfoDlg.h"
#include "gui/LogListBox.h"
#include "gui/MemConfigSheetDlg.h"
#include "gui/MonitorDlg.h"
#include "gui/PmaxConfigDlg.h"
#include "gui/ProgramArt.h"
#include "gui/model/TestRunPort.h"
#include "gui/model/TestSelection.h"
#include "hw/System.h"

namespace {

// The status bar's own colour, under white text.
constexpr uint32_t kStatusBarColorref = 0x9A572B;
// Fixed pixel sizes for the status panes, the log box and the narrow core-count lists.
constexpr int kTurboPaneWidth = 200;
constexpr int kStatePaneMinWidth = 100;
constexpr int kLogHeight = 80;
constexpr int kComboCoreListWidth = 58;

// A widget with its object name, by which tests find it.
template <class Widget, class... Args>
Widget* Make(const char* name, Args&&... args)
{
    // The widget is built from the forwarded arguments, with whichever constructor they match,
    // parent included when one is given.
    auto* widget = new Widget(std::forward<Args>(args)...);
    widget->setObjectName(name);
    return widget;
}

QComboBox* MakeList(QWidget* parent, const char* name, int width)
{
    auto* list = Make<QComboBox>(name, parent);
    list->setMinimumWidth(width);
    // AdjustToContents lets the list grow past its minimum width to fit its longest entry.
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

void Fill(QComboBox* list, const std::vector<std::string>& entries)
{
    // Old entries are dropped first, so a refill replaces the list instead of appending to it.
    list->clear();
    for (const auto& entry : entries)
        list->addItem(QString::fromStdString(entry));
}

std::string FormatLine(const char* format, va_list args)
{
    // A vsnprintf call uses up its va_list, so the measuring call gets a copy and the original
    // stays for the real write.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error, with a negative length, or an empty result yields an empty line.
    if (length <= 0)
        return {};
    // One extra byte holds vsnprintf's terminating null, and the resize then trims it off.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace

// m_turbo takes the turbo state from PrepareWindowHardware before any widget exists. CloseSteps
// later hands that state to RestoreWindowHardware.
CKLFDlg::CKLFDlg(System& system, CTestConfig& config, QWidget* parent)
    : QMainWindow(parent), m_system(system), m_config(config), m_turbo(PrepareWindowHardware(system))
{
    setObjectName("CKLFDlg");
    setWindowTitle(QString::fromUtf8(kProductTitle) + " " + kProductVersion);
    setWindowIcon(ProgramIcon());

    CreateStatusBar();
    CreateMenuBar();

    auto* central = Make<QWidget>("centralWidget", this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(6);

    m_tabCtrl = Make<QTabWidget>("m_tabCtrl", central);
    m_tabCtrl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    CreateTabPages();
    // Stretch 1 gives the tab pages all the spare height, while the test row and the log keep
    // their own.
    layout->addWidget(m_tabCtrl, 1);

    auto* testRow = new QHBoxLayout;
    testRow->setSpacing(12);
    testRow->addWidget(CreateTestGroup(), 1);
    m_btnStart = Make<QPushButton>("m_btnStart", "&Start Test", central);
    m_btnStop = Make<QPushButton>("m_btnStop", "S&top Test", central);
    m_btnStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_btnStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    for (QPushButton* button : {m_btnStart, m_btnStop}) {
        button->setFixedSize(112, 58);
        button->setIconSize(QSize(20, 20));
        testRow->addWidget(button, 0, Qt::AlignBottom);
    }
    layout->addLayout(testRow, 0);

    auto* logGroup = Make<QGroupBox>("grpMessageLog", "Message Log", central);
    // A fixed vertical policy, with a fixed-height log, keeps the log box from growing with the
    // window.
    logGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* logLayout = new QVBoxLayout(logGroup);
    logLayout->setContentsMargins(8, 4, 8, 8);
    m_wndLog = new CLogListBox(logGroup);
    m_wndLog->setFixedHeight(kLogHeight);
    logLayout->addWidget(m_wndLog);
    layout->addWidget(logGroup, 0);
    setCentralWidget(central);

    // Filled before the window takes its opening size, which follows their entries.
    FillTestLists();
    // Polishing first lets sizeHint include the style's metrics before the opening size is taken
    // from it.
    ensurePolished();
    // The window cannot be made smaller than it opens.
    resize(sizeHint().expandedTo(QSize(1000, 640)));
    setMinimumSize(size());
    // A saved placement, when one exists, then replaces the opening size and position.
    RestorePlacement();

    // The window opens on the Monitor page, with Start enabled and Stop disabled until a test
    // runs.
    m_tabCtrl->setCurrentIndex(kPageMonitor);
    m_btnStart->setEnabled(true);
    m_btnStop->setEnabled(false);
    m_paneState->setText("Ready");

    LogInfo("%s", kProductTitle);
    LogInfo("Version: %s", kProductVersion);
    LogInfo("Release Date: %s", kReleaseDate);

    m_wndLog->EnableContextMenu(true);
    m_wndLog->SetSaveName("KLF_message");

    // The message box, help opener and path chooser are held as callables, and the handlers below
    // reach those dialogs only through them.
    m_showMessage = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    m_openHelp = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    m_chooseSnapshotPath = [] {
        QFileDialog dialog(nullptr, "Save Image As", QString(), "Bitmap (*.bmp)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The dialog adds it before it asks about overwriting, so the question names the real file.
        dialog.setDefaultSuffix("bmp");
        dialog.selectFile("KLF-snapshot");
        // An empty path means the dialog was cancelled, and OnSaveSnapshot then does nothing.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    // The run port and controller are built after the log they write through. The controller takes
    // this window in four roles.
    m_runPort = std::make_unique<TestRunPort>(m_system, m_config, &m_wndLog->Sink());
    m_controller = std::make_unique<TestController>(static_cast<ITestView&>(*this), static_cast<ITestPrompter&>(*this),
                                                    static_cast<IRunClock&>(*this), static_cast<ISleeper&>(*this), *m_runPort);
    m_runTimer = new QTimer(this);
    // OnTimer calls the controller's Tick once a second, and a true result stops the test.
    m_runTimer->setInterval(1000);
    connect(m_runTimer, &QTimer::timeout, this, &CKLFDlg::OnTimer);
    connect(m_btnStart, &QPushButton::clicked, this, &CKLFDlg::OnStartTest);
    connect(m_btnStop, &QPushButton::clicked, this, &CKLFDlg::OnStopTest);
    // Checking a single test clears Combo when AfterSingleTestCheck no longer keeps it. Checking
    // Combo clears the three single tests when AfterComboTestCheck keeps it.
    for (QCheckBox* box : {m_chkCpuTest, m_chkMemTest, m_chkPmemTest})
        connect(box, &QCheckBox::clicked, this, [this] {
            if (!AfterSingleTestCheck(ReadChoice()).combo)
                m_chkComboTest->setChecked(false);
        });
    connect(m_chkComboTest, &QCheckBox::clicked, this, [this] {
        if (AfterComboTestCheck(ReadChoice()).combo)
            for (QCheckBox* box : {m_chkCpuTest, m_chkMemTest, m_chkPmemTest})
                box->setChecked(false);
    });
    // Sets the toggles' check marks, texts and enabled states from m_turbo before the window
    // shows.
    UpdateCommandStates();
}

CKLFDlg::~CKLFDlg()
{
    // A sequence still under way ends at once; its queued results are dropped with the window.
    if (m_job.joinable()) {
        // RequestStop comes first, so the worker ends its launches before join waits for it.
        m_controller->RequestStop();
        m_job.join();
    }
}

void CKLFDlg::CreateStatusBar()
{
    auto* bar = Make<QStatusBar>("m_wndStatusBar", this);
    bar->setSizeGripEnabled(false);
    const QColor background = ColorFromColorref(kStatusBarColorref);
    bar->setStyleSheet(QString("QStatusBar { background: %1; } QStatusBar::item { border: none; }")
                           .arg(background.name()));
    // StatusTextColor picks the pane text from the bar's background and the palette's usual text
    // colour.
    const QColor text = StatusTextColor(background, bar->palette().color(QPalette::WindowText));
    const auto pane = [bar, text](const char* name) {
        auto* label = Make<QLabel>(name, bar);
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(6, 2, 6, 2);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, text);
        label->setPalette(colours);
        return label;
    };
    m_paneState = pane("paneState");
    m_paneState->setMinimumWidth(kStatePaneMinWidth);
    m_paneTurbo = pane("paneTurbo");
    m_paneTurbo->setFixedWidth(kTurboPaneWidth);
    m_paneConfidential = pane("paneConfidential");
    m_paneConfidential->setText("Quorl Confidential");
    // Stretch 1 gives the state pane the bar's free width, while the other two panes stay at the
    // right as permanent widgets.
    bar->addWidget(m_paneState, 1);
    bar->addPermanentWidget(m_paneTurbo);
    bar->addPermanentWidget(m_paneConfidential);
    setStatusBar(bar);
    // This needs m_turbo, which the constructor's initialiser list sets before this runs.
    SetTurboPaneText();
}

void CKLFDlg::SetTurboPaneText() { m_paneTurbo->setText(QString::fromStdString(TurboPaneText(m_turbo.turboEnabled))); }

void CKLFDlg::CreateMenuBar()
{
    auto* bar = Make<QMenuBar>("menuBar", this);
    const auto menu = [bar](const char* name, const char* title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(name);
        return m;
    };
    const auto item = [this](QMenu* m, const char* name, const char* text, const char* prompt = nullptr) {
        QAction* action = m->addAction(text);
        action->setObjectName(name);
        if (prompt) {
            // Description before the line break, tooltip after it.
            const QStringList parts = QString(prompt).split('\n');
            action->setStatusTip(parts.value(0));
            // When the prompt has no line break, the tooltip repeats the description.
            action->setToolTip(parts.value(1, parts.value(0)));
        }
        return action;
    };

    QMenu* file = menu("menuFile", "&File");
    QAction* snapshot = item(file, "actSaveSnapshot", "&Save Snapshot...");
    connect(snapshot, &QAction::triggered, this, &CKLFDlg::OnSaveSnapshot);
    file->addSeparator();
    // The text after the tab shows the shortcut in the menu, and setShortcut makes the key work.
    QAction* exit = item(file, "actExit", "E&xit\tCtrl+F4");
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    // Exit goes through close(), so it follows the same path as the close box, closeEvent
    // included.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menu("menuEdit", "&Edit");
    QAction* cpuConfig = item(edit, "actCpuTestConfig", "&CPU Test Configuration...");
    // Test numbers are the list index plus one, as in OnStartTest.
    connect(cpuConfig, &QAction::triggered, this, [this] {
        // The test chosen in the list now, not the one of the last start: it decides whether
        // the socket pages offer cores and power levels.
        if (RunCpuConfigSheet(this, m_config, &m_system, m_cbCpuTest->currentIndex() + 1))
            RefreshSummary();  // the sheet may have written new power limits
    });
    QAction* memConfig = item(edit, "actMemTestConfig", "&Memory Test Configuration...");
    connect(memConfig, &QAction::triggered, this, [this] { RunMemConfigSheet(this, m_config, &m_system); });
    QAction* pmax = item(edit, "actPmaxTestConfig", "&PMAX Test Configuration...");
    connect(pmax, &QAction::triggered, this, [this] { CPmaxConfigDlg(m_config, this).exec(); });
    edit->addSeparator();
    QAction* runTime = item(edit, "actRunTime", "&Run Time...");
    connect(runTime, &QAction::triggered, this, [this] { CEditRunTimeDlg(m_config, this).exec(); });

    QMenu* tools = menu("menuTools", "&Tools");
    item(tools, "actActivityWindow", "&Activity Window", "Show or hide the log window\nToggle Log");
    tools->addSeparator();
    m_actToggleTurbo =
        item(tools, "actToggleTurbo", "Enable &Turbo (Enabled)", "Enable/disable turbo feature on all CPU's");
    m_actToggleUncoreTurbo = item(tools, "actToggleUncoreTurbo", "Enable &Uncore Turbo (Enabled)");
    // The toggles are checkable so their marks can show the current state, which
    // UpdateCommandStates sets.
    for (QAction* toggle : {m_actToggleTurbo, m_actToggleUncoreTurbo})
        toggle->setCheckable(true);
    connect(m_actToggleTurbo, &QAction::triggered, this, &CKLFDlg::OnToggleTurbo);
    connect(m_actToggleUncoreTurbo, &QAction::triggered, this, &CKLFDlg::OnToggleUncoreTurbo);
    // The toggles' states and texts are refreshed each time the Tools menu opens.
    connect(tools, &QMenu::aboutToShow, this, &CKLFDlg::UpdateCommandStates);

    QMenu* help = menu("menuHelp", "&Help");
    QAction* helpTopics = item(help, "actHelpTopics", "&Help Topics", "List Help topics\nHelp Topics");
    connect(helpTopics, &QAction::triggered, this, &CKLFDlg::OnHelpTopics);
    QAction* about = item(help, "actAbout", "&About...");
    connect(about, &QAction::triggered, this, [this] { CAboutDlg(this).exec(); });
    setMenuBar(bar);
}

void CKLFDlg::CreateTabPages()
{
    // Each spec holds the member pointer for a page, its tab title, its icon and its factory.
    struct PageSpec {
        QWidget** page;
        const char* title;
        QStyle::StandardPixmap icon;
        std::function<QWidget*()> make;
    };
    const PageSpec pages[] = {
        {&m_pageSummary, "Summary", QStyle::SP_ComputerIcon,
         [this] { return new CHWInfoDlg(&m_system, m_tabCtrl); }},
        {&m_pageMonitor, "Monitor", QStyle::SP_FileDialogDetailedView,
         [this] { return Make<CMonitorDlg>("m_pageMonitor", m_system, m_tabCtrl); }},
        {&m_pageGraph, "Graph", QStyle::SP_FileDialogContentsView,
         [this] { return Make<CGraphDlg>("m_pageGraph", m_system, m_tabCtrl); }},
        {&m_pageDataLog, "Data Log", QStyle::SP_FileIcon,
         [this] { return Make<CDataLogDlg>("m_pageDataLog", m_system, m_tabCtrl); }},
    };
    // Tab indexes follow this order, and kPageMonitor in the constructor selects by that index.
    for (const PageSpec& spec : pages) {
        *spec.page = spec.make();
        // addTab returns -1 on failure, and the throw then stops the window's constructor.
        if (m_tabCtrl->addTab(*spec.page, style()->standardIcon(spec.icon), spec.title) < 0)
            throw std::runtime_error(std::string("cannot add the page ") + spec.title);
    }
}

void CKLFDlg::RefreshSummary()
{
    // The cast holds because CreateTabPages makes the Summary page a CHWInfoDlg.
    static_cast<CHWInfoDlg*>(m_pageSummary)->RefreshInfo();
}

QWidget* CKLFDlg::CreateTestGroup()
{
    // The group is made without a parent and gets one when the caller adds it to the test row.
    auto* group = Make<QGroupBox>("grpTestMenu", "Test Menu Group");
    // The controls sit on a fixed-size panel at the left; the group's growth goes to the stretch after it.
    auto* panel = Make<QWidget>("pnlTestSelection", group);
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);

    m_chkCpuTest = Make<QCheckBox>("m_chkCpuTest", "CPU Test:", panel);
    m_chkMemTest = Make<QCheckBox>("m_chkMemTest", "Memory Test:", panel);
    m_chkPmemTest = Make<QCheckBox>("m_chkPmemTest", "Pmem Test:", panel);
    m_chkComboTest = Make<QCheckBox>("m_chkComboTest", "Combo Test:", panel);
    m_cbCpuTest = MakeList(panel, "m_cbCpuTest", 140);
    m_cbMemTest = MakeList(panel, "m_cbMemTest", 140);
    m_cbPmemTest = MakeList(panel, "m_cbPmemTest", 140);
    m_cbComboTest = MakeList(panel, "m_cbComboTest", 200);
    m_cbComboCpuCores = MakeList(panel, "m_cbComboCpuCores", kComboCoreListWidth);
    m_cbComboMemCores = MakeList(panel, "m_cbComboMemCores", kComboCoreListWidth);
    m_cbComboPmemCores = MakeList(panel, "m_cbComboPmemCores", kComboCoreListWidth);
    auto* coresLabel = Make<QLabel>("lblComboCores", "Set #cores to use for combo test:", panel);
    auto* kindsLabel = Make<QLabel>("lblComboKinds", "    CPU        MEM        Pmem", panel);

    // Columns 0 to 3 hold the four checks in row 1 and their lists in row 2. The combo core lists
    // take columns 4 to 6 in row 2, under two labels spanning those three columns.
    int column = 0;
    for (auto [check, list] : {std::pair{m_chkCpuTest, m_cbCpuTest}, std::pair{m_chkMemTest, m_cbMemTest},
                               std::pair{m_chkPmemTest, m_cbPmemTest}, std::pair{m_chkComboTest, m_cbComboTest}}) {
        grid->addWidget(check, 1, column);
        grid->addWidget(list, 2, column);
        ++column;
    }
    grid->addWidget(coresLabel, 0, column, 1, 3);
    grid->addWidget(kindsLabel, 1, column, 1, 3);
    for (QComboBox* list : {m_cbComboCpuCores, m_cbComboMemCores, m_cbComboPmemCores})
        grid->addWidget(list, 2, column++);
    auto* row = new QHBoxLayout(group);
    row->addWidget(panel, 0);
    row->addStretch(1);
    // Choosing another combo test resets the three core counts to that test's defaults.
    connect(m_cbComboTest, &QComboBox::currentIndexChanged, this, [this] { ApplyComboCoreDefaults(); });
    return group;
}

void CKLFDlg::FillTestLists()
{
    // Only the CPU test starts checked, and each list starts on its first entry. The m_n numbers
    // mirror those entries, counted from 1.
    m_chkCpuTest->setChecked(true);
    Fill(m_cbCpuTest, CpuTestEntries());
    m_cbCpuTest->setCurrentIndex(0);
    m_nCpuTest = 1;
    m_chkMemTest->setChecked(false);
    Fill(m_cbMemTest, MemTestEntries());
    m_cbMemTest->setCurrentIndex(0);
    m_nMemTest = 1;
    m_chkPmemTest->setChecked(false);
    Fill(m_cbPmemTest, PmemTestEntries());
    m_cbPmemTest->setCurrentIndex(0);
    m_nPmemTest = 1;
    m_chkComboTest->setChecked(false);
    Fill(m_cbComboTest, ComboTestEntries());
    m_cbComboTest->setCurrentIndex(0);
    m_nComboTest = 1;

    // The core lists are filled only after m_nMaxCores is known, because their entries and
    // defaults depend on it.
    m_nMaxCores = MaxCoreCount(m_system);
    for (QComboBox* list : {m_cbComboCpuCores, m_cbComboMemCores, m_cbComboPmemCores})
        Fill(list, CoreCountEntries(m_nMaxCores));
    ApplyComboCoreDefaults();
}

void CKLFDlg::ApplyComboCoreDefaults()
{
    // counts holds list indexes for CPU, memory and Pmem, in that order.
    const auto counts = ComboCoreDefaults(m_nMaxCores, m_config, m_cbComboTest->currentIndex());
    m_cbComboCpuCores->setCurrentIndex(counts[0]);
    m_cbComboMemCores->setCurrentIndex(counts[1]);
    m_cbComboPmemCores->setCurrentIndex(counts[2]);
}

void CKLFDlg::LogInfo(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatLine(format, args);
    va_end(args);
    // This overload writes to the log widget itself, while the string overloads further down go
    // through its sink.
    m_wndLog->AddLine(kLogColourInfo, text);
}

void CKLFDlg::LogError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatLine(format, args);
    va_end(args);
    m_wndLog->AddLine(kLogColourError, text);
}

void CKLFDlg::RestorePlacement()
{
    QSettings settings;
    // With nothing saved the value is empty, and the window keeps its opening geometry.
    restoreGeometry(settings.value("KLF_Placement/WindowPlacement").toByteArray());
    restoreState(settings.value("KLF CommandBars").toByteArray());
}

void CKLFDlg::SavePlacement() const
{
    QSettings settings;
    settings.setValue("KLF_Placement/WindowPlacement", saveGeometry());
    settings.setValue("KLF CommandBars", saveState());
}

void CKLFDlg::closeEvent(QCloseEvent* event)
{
    // Once the close steps have run, any further close event is accepted without repeating them.
    if (m_closeDone) {
        event->accept();
        return;
    }
    // RunJob's finish reads m_closePending and calls close() again. That second pass finds no job
    // running and goes on to the close steps.
    if (m_jobRunning || m_controller->IsRunning()) {
        // The stop runs on its own thread; the window closes itself when it has finished.
        m_closePending = true;
        OnStopTest();
        event->ignore();
        return;
    }
    // StopTest runs on this thread, before the hardware is restored.
    m_controller->StopTest();
    CloseSteps();
    event->accept();
}

void CKLFDlg::CloseSteps()
{
    // The hardware comes back first and the placement is saved after it; m_closeDone then marks
    // the steps as done.
    RestoreWindowHardware(m_system, m_turbo);
    RestoreCountersOnAllSockets();
    SavePlacement();
    m_closeDone = true;
}

void CKLFDlg::OnGuiThread(std::function<void()> call)
{
    // A call from the window's own thread runs at once. A call from another thread is queued to
    // the event loop, and its caller does not wait for it.
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

namespace {

std::string WithoutNewline(std::string line)
{
    // Every trailing newline is stripped, since each line is added as one log entry.
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

}  // namespace

// The log's queue takes lines from any thread.
void CKLFDlg::LogInfo(const std::string& line) { m_wndLog->Sink().AddLine(kLogColourInfo, WithoutNewline(line)); }
void CKLFDlg::LogError(const std::string& line) { m_wndLog->Sink().AddLine(kLogColourError, WithoutNewline(line)); }

void CKLFDlg::SetStartStopEnabled(bool startEnabled, bool stopEnabled)
{
    // The buttons, the running flag and the menu states change together on the GUI thread,
    // whichever thread calls.
    OnGuiThread([this, startEnabled, stopEnabled] {
        m_btnStart->setEnabled(startEnabled);
        m_btnStop->setEnabled(stopEnabled);
        // m_bTestRunning follows the Stop button: a test counts as running exactly while Stop is
        // enabled.
        m_bTestRunning = stopEnabled;
        UpdateCommandStates();
    });
}

void CKLFDlg::EnableTestSelection(bool enabled)
{
    // Covers all eleven selection controls: the four checks, their four lists and the three combo
    // core lists.
    OnGuiThread([this, enabled] {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 m_chkCpuTest, m_chkMemTest, m_chkPmemTest, m_chkComboTest, m_cbCpuTest, m_cbMemTest, m_cbPmemTest,
                 m_cbComboTest, m_cbComboCpuCores, m_cbComboMemCores, m_cbComboPmemCores})
            w->setEnabled(enabled);
    });
}

void CKLFDlg::SetStatusText(const std::string& text)
{
    OnGuiThread([this, text] { m_paneState->setText(QString::fromStdString(text)); });
}

void CKLFDlg::SetBusyCursor(bool busy)
{
    OnGuiThread([this, busy] {
        // Only changes are applied, so Qt's stack of override cursors never holds more than this
        // one.
        if (busy == m_busyCursor)
            return;
        m_busyCursor = busy;
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

// No taskbar progress on this desktop.
void CKLFDlg::SetTaskbarProgress(int) {}

void CKLFDlg::ShowMessage(const std::string& text)
{
    // text is captured by value, so the queued call keeps its own copy after the caller returns.
    OnGuiThread([this, text] { m_showMessage(QString::fromStdString(text)); });
}

std::string CKLFDlg::LocalTimeText()
{
    // The date is year/month/day without zero padding, and the time pads each field to two digits.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                  t.second());
    return text;
}

// Blocks whichever thread calls it.
void CKLFDlg::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TestChoice CKLFDlg::ReadChoice() const
{
    // Indexes are the lists' positions counted from 0, or -1 for an empty list.
    TestChoice c;
    c.cpu = m_chkCpuTest->isChecked();
    c.mem = m_chkMemTest->isChecked();
    c.pmem = m_chkPmemTest->isChecked();
    c.combo = m_chkComboTest->isChecked();
    c.cpuIndex = m_cbCpuTest->currentIndex();
    c.memIndex = m_cbMemTest->currentIndex();
    c.pmemIndex = m_cbPmemTest->currentIndex();
    c.comboIndex = m_cbComboTest->currentIndex();
    c.comboCpuCores = m_cbComboCpuCores->currentIndex();
    c.comboMemCores = m_cbComboMemCores->currentIndex();
    c.comboPmemCores = m_cbComboPmemCores->currentIndex();
    return c;
}

void CKLFDlg::RunJob(std::function<void()> work, std::function<void()> done)
{
    m_jobRunning = true;
    // A finished earlier worker is joined before m_job is reused.
    if (m_job.joinable())
        m_job.join();
    // m_jobRunning is cleared before done runs, so done can call OnStopTest and start the next
    // job. The deferred close comes last, when that new job has set m_jobRunning again, so the
    // close waits once more.
    const auto finish = [this, done] {
        if (m_job.joinable())
            m_job.join();
        m_jobRunning = false;
        done();
        if (!m_controller->IsRunning())
            m_runTimer->stop();
        UpdateCommandStates();
        if (m_closePending)
            close();
    };
    // The worker posts finish back to the GUI thread instead of calling it, because finish touches
    // widgets and joins m_job.
    const int error = m_threads->Start(m_job, [this, work, finish](std::stop_token) {
        work();
        QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
    });
    // A non-zero error is Start's refusal, and it is passed on to the controller.
    if (error != 0) {
        // No thread for the sequence: the stop runs here, so that nothing is left running; the
        // rest follows as after a sequence.
        m_controller->StopForRefusedThread(error);
        // finish is queued here too, so done runs from the event loop and not inside RunJob's
        // caller.
        QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
    }
}

void CKLFDlg::OnStartTest()
{
    // While a start or stop job is under way, Start does nothing.
    if (m_jobRunning)
        return;
    // The run time is read from the config at each start, so an edit from the Run Time dialog
    // applies to the next start.
    const RunTimeChoice runTime{m_config.m_nRunDays, m_config.m_nRunHours, m_config.m_nRunMinutes,
                                m_config.m_bLoopForever != 0};
    // When BeginStart returns false, the start ends here with no job and the remembered test
    // numbers unchanged.
    if (!m_controller->BeginStart(ReadChoice(), runTime, m_nMaxCores, m_config.m_nMemBlockSizeMB,
                                  m_config.m_nPmemFileSizeMB))
        return;
    // The test numbers are recorded only once the start is accepted, counted from 1 as in
    // FillTestLists.
    m_nCpuTest = m_cbCpuTest->currentIndex() + 1;
    m_nMemTest = m_cbMemTest->currentIndex() + 1;
    m_nPmemTest = m_cbPmemTest->currentIndex() + 1;
    m_nComboTest = m_cbComboTest->currentIndex() + 1;
    // The result is shared so the worker's outcome reaches done, which runs later on the GUI
    // thread.
    auto outcome = std::make_shared<TestController::StartOutcome>();
    RunJob([this, outcome] { *outcome = m_controller->RunLaunches(); },
           [this, outcome] {
               m_controller->FinishStart(*outcome);
               if (!m_controller->IsRunning())
                   return;
               // A Stop pressed after the last launch had returned found no launch to end.
               if (m_controller->StopRequested())
                   OnStopTest();
               else
                   m_runTimer->start();
           });
}

void CKLFDlg::OnStopTest()
{
    if (m_jobRunning) {
        // Launches under way end at once; the start's own thread then runs the stop.
        m_controller->RequestStop();
        return;
    }
    // The timer stops first, so no Tick can ask for another stop while this one runs.
    m_runTimer->stop();
    RunJob([this] { m_controller->StopTest(); }, [] {});
}

void CKLFDlg::OnTimer()
{
    // A true Tick ends the run the same way the Stop button does.
    if (m_controller->Tick())
        OnStopTest();
}

void CKLFDlg::UpdateCommandStates()
{
    // Running covers both a test under way and a start or stop job in flight.
    const bool running = m_bTestRunning || m_jobRunning;
    m_actToggleTurbo->setChecked(m_turbo.turboEnabled);
    m_actToggleUncoreTurbo->setChecked(m_turbo.uncoreTurboEnabled);
    m_actToggleTurbo->setEnabled(!running);
    // Sockets without uncore ratio control cannot take the setting.
    m_actToggleUncoreTurbo->setEnabled(!running && m_turbo.anyUncoreRatioControl);
    // The texts change only when idle, so a menu opened during a run keeps the texts it had.
    if (!running) {
        m_actToggleTurbo->setText(QString::fromStdString(TurboItemText(m_turbo.turboEnabled)));
        m_actToggleUncoreTurbo->setText(QString::fromStdString(UncoreTurboItemText(m_turbo.uncoreTurboEnabled)));
    }
}

void CKLFDlg::OnToggleTurbo()
{
    if (m_bTestRunning || m_jobRunning)
        return;
    // The flag flips first, so the pane, the hardware and the menu all take the new state. The
    // summary page is then rebuilt from the hardware.
    m_turbo.turboEnabled = !m_turbo.turboEnabled;
    SetTurboPaneText();
    ApplyTurbo(m_system, m_turbo.turboEnabled);
    UpdateCommandStates();
    RefreshSummary();
}

void CKLFDlg::OnToggleUncoreTurbo()
{
    // The toggle is also refused when no socket has uncore ratio control, matching the disabled
    // menu item.
    if (m_bTestRunning || m_jobRunning || !m_turbo.anyUncoreRatioControl)
        return;
    // The status bar has no pane for uncore turbo, so only the hardware, the menu and the summary
    // change.
    m_turbo.uncoreTurboEnabled = !m_turbo.uncoreTurboEnabled;
    ApplyUncoreTurbo(m_system, m_turbo.uncoreTurboEnabled);
    UpdateCommandStates();
    RefreshSummary();
}

void CKLFDlg::OnSaveSnapshot()
{
    // The capture is taken before the file dialog opens, so the picture shows the window without
    // the dialog.
    const QImage image = grab().toImage();
    if (image.isNull()) {
        m_showMessage("The snapshot was not saved: the window could not be captured.");
        return;
    }
    QString path = m_chooseSnapshotPath();
    if (path.isEmpty())
        return;
    // A name without an extension gets the default one.
    const QString name = QFileInfo(path).fileName();
    // For example, "shot" becomes "shot.bmp", while "shot.png" keeps its name yet is written as
    // BMP, because the writer's format is fixed.
    if (!name.contains('.'))
        path += ".bmp";
    QImageWriter writer(path, "bmp");
    // A failed write reports the path in native form along with the writer's own error text.
    if (!writer.write(image))
        m_showMessage(QString("The snapshot was not saved to %1: %2").arg(QDir::toNativeSeparators(path),
                                                                          writer.errorString()));
}

void CKLFDlg::OnHelpTopics()
{
    // The guide is looked for beside the executable, not in the working directory.
    const QString guide = QDir(QCoreApplication::applicationDirPath()).filePath("user-guide.html");
    if (!QFileInfo(guide).isFile()) {
        m_showMessage(QString("No help found: %1 does not exist.").arg(guide));
        return;
    }
    // m_openHelp returns the desktop's answer, and false means no viewer opened the file.
    if (!m_openHelp(QUrl::fromLocalFile(guide)))
        m_showMessage(QString("The help %1 could not be opened: no viewer for it on this desktop.").arg(guide));
}
