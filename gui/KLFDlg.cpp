#include "KLFDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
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
#include <stdexcept>

#include "engine/ProductIdentity.h"
#include "engine/TestConfig.h"
#include "engine/TestRunner.h"
#include "gui/AboutDlg.h"
#include "gui/Colors.h"
#include "gui/EditRunTimeDlg.h"
#include "gui/GraphDlg.h"
#include "gui/LogListBox.h"
#include "gui/PmaxConfigDlg.h"
#include "gui/model/TestSelection.h"
#include "hw/System.h"

namespace {

// The status bar's own colour, under white text.
constexpr uint32_t kStatusBarColorref = 0x9A572B;
constexpr int kTurboPaneWidth = 200;
constexpr int kStatePaneMinWidth = 100;
constexpr int kLogHeight = 80;
constexpr int kComboCoreListWidth = 58;

// A widget with its object name, by which tests find it.
template <class Widget, class... Args>
Widget* Make(const char* name, Args&&... args)
{
    auto* widget = new Widget(std::forward<Args>(args)...);
    widget->setObjectName(name);
    return widget;
}

QComboBox* MakeList(QWidget* parent, const char* name, int width)
{
    auto* list = Make<QComboBox>(name, parent);
    list->setMinimumWidth(width);
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

void Fill(QComboBox* list, const std::vector<std::string>& entries)
{
    list->clear();
    for (const auto& entry : entries)
        list->addItem(QString::fromStdString(entry));
}

std::string FormatLine(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace

CKLFDlg::CKLFDlg(System& system, CTestConfig& config, QWidget* parent)
    : QMainWindow(parent), m_system(system), m_config(config), m_turbo(PrepareWindowHardware(system))
{
    setObjectName("CKLFDlg");
    setWindowTitle(QString::fromUtf8(kProductTitle) + " " + kProductVersion);

    CreateStatusBar();
    CreateMenuBar();

    auto* central = Make<QWidget>("centralWidget", this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(6);

    m_tabCtrl = Make<QTabWidget>("m_tabCtrl", central);
    m_tabCtrl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    CreateTabPages();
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
    ensurePolished();
    // The window cannot be made smaller than it opens.
    resize(sizeHint().expandedTo(QSize(1000, 640)));
    setMinimumSize(size());
    RestorePlacement();

    m_tabCtrl->setCurrentIndex(kPageMonitor);
    m_btnStart->setEnabled(true);
    m_btnStop->setEnabled(false);
    m_paneState->setText("Ready");

    LogInfo("%s", kProductTitle);
    LogInfo("Version: %s", kProductVersion);
    LogInfo("Release Date: %s", kReleaseDate);

    m_wndLog->EnableContextMenu(true);
    m_wndLog->SetSaveName("KLF_message");
    m_pTestRunner = std::make_unique<CTestRunner>(&m_wndLog->Sink(), false);
}

CKLFDlg::~CKLFDlg() = default;

void CKLFDlg::CreateStatusBar()
{
    auto* bar = Make<QStatusBar>("m_wndStatusBar", this);
    bar->setSizeGripEnabled(false);
    const QColor background = ColorFromColorref(kStatusBarColorref);
    bar->setStyleSheet(QString("QStatusBar { background: %1; } QStatusBar::item { border: none; }")
                           .arg(background.name()));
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
    bar->addWidget(m_paneState, 1);
    bar->addPermanentWidget(m_paneTurbo);
    bar->addPermanentWidget(m_paneConfidential);
    setStatusBar(bar);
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
            action->setToolTip(parts.value(1, parts.value(0)));
        }
        return action;
    };

    QMenu* file = menu("menuFile", "&File");
    item(file, "actSaveSnapshot", "&Save Snapshot...");
    file->addSeparator();
    QAction* exit = item(file, "actExit", "E&xit\tCtrl+F4");
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menu("menuEdit", "&Edit");
    item(edit, "actCpuTestConfig", "&CPU Test Configuration...");
    item(edit, "actMemTestConfig", "&Memory Test Configuration...");
    QAction* pmax = item(edit, "actPmaxTestConfig", "&PMAX Test Configuration...");
    connect(pmax, &QAction::triggered, this, [this] { CPmaxConfigDlg(m_config, this).exec(); });
    edit->addSeparator();
    QAction* runTime = item(edit, "actRunTime", "&Run Time...");
    connect(runTime, &QAction::triggered, this, [this] { CEditRunTimeDlg(m_config, this).exec(); });

    QMenu* tools = menu("menuTools", "&Tools");
    item(tools, "actActivityWindow", "&Activity Window", "Show or hide the log window\nToggle Log");
    tools->addSeparator();
    item(tools, "actToggleTurbo", "Enable &Turbo (Enabled)", "Enable/disable turbo feature on all CPU's");
    item(tools, "actToggleUncoreTurbo", "Enable &Uncore Turbo (Enabled)");

    QMenu* help = menu("menuHelp", "&Help");
    item(help, "actHelpTopics", "&Help Topics", "List Help topics\nHelp Topics");
    QAction* about = item(help, "actAbout", "&About...");
    connect(about, &QAction::triggered, this, [this] { CAboutDlg(this).exec(); });
    setMenuBar(bar);
}

void CKLFDlg::CreateTabPages()
{
    struct PageSpec {
        QWidget** page;
        const char* name;
        const char* title;
        QStyle::StandardPixmap icon;
        QWidget* built = nullptr;  // the page itself; an empty placeholder when none
    };
    const PageSpec pages[] = {
        {&m_pageSummary, "m_pageSummary", "Summary", QStyle::SP_ComputerIcon},
        {&m_pageMonitor, "m_pageMonitor", "Monitor", QStyle::SP_FileDialogDetailedView},
        {&m_pageGraph, "m_pageGraph", "Graph", QStyle::SP_FileDialogContentsView, new CGraphDlg(m_system, m_tabCtrl)},
        {&m_pageDataLog, "m_pageDataLog", "Data Log", QStyle::SP_FileIcon},
    };
    for (const PageSpec& spec : pages) {
        *spec.page = spec.built ? spec.built : new QWidget(m_tabCtrl);
        (*spec.page)->setObjectName(spec.name);
        if (m_tabCtrl->addTab(*spec.page, style()->standardIcon(spec.icon), spec.title) < 0)
            throw std::runtime_error(std::string("cannot add the page ") + spec.title);
    }
}

QWidget* CKLFDlg::CreateTestGroup()
{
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
    connect(m_cbComboTest, &QComboBox::currentIndexChanged, this, [this] { ApplyComboCoreDefaults(); });
    return group;
}

void CKLFDlg::FillTestLists()
{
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

    m_nMaxCores = MaxCoreCount(m_system);
    for (QComboBox* list : {m_cbComboCpuCores, m_cbComboMemCores, m_cbComboPmemCores})
        Fill(list, CoreCountEntries(m_nMaxCores));
    ApplyComboCoreDefaults();
}

void CKLFDlg::ApplyComboCoreDefaults()
{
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
    SavePlacement();
    event->accept();
}
