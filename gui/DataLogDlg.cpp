/*
 * Builds the Data Log page: a row of interval, log-level, View, Log and Start/Stop controls sits
 * above a tab widget of CPU, MEM and GFX table views, each showing a DataLogList's rows through a
 * DataLogTableModel. Construction makes the controls, then the per-socket readings and the three
 * lists. Any exception in that step disables the controller, drops the lists and greys out the
 * controls; otherwise the record limit is applied and the samplers are primed. On each timer
 * timeout the controller decides whether rows are added. When they are, each socket is sampled
 * into CPU and MEM rows, plus a GFX row with graphics, and columns are widened for the rows
 * counted since the last tick.
 */
#include "DataLogDlg.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/CpuInfoBlock.h"
#include "gui/Colors.h"
#include "gui/ColumnFit.h"
#include "gui/DataLogPrompter.h"
#include "gui/DataLogTabBar.h"
#include "gui/DataLogTableModel.h"
#include "gui/model/DataLogHardware.h"
#include "gui/model/UpdateIntervalTable.h"
#include "hw/CPU.h"
#include "hw/CPUSampler.h"
#include "hw/System.h"

namespace {

// The kind's value indexes the three-element m_lists, m_models, m_views and m_newRows and the
// view-name table, so it must stay below 3.
constexpr size_t Slot(DataLogKind kind)
{
    return static_cast<size_t>(kind);
}

// Rows from the top that a full fit of the columns reads; new rows are read as they come.
constexpr size_t kFitRows = 10'000;

// Selected-tab colours in tab order (0x00BBGGRR).
constexpr uint32_t kTabColors[] = {0xEFAE00, 0x00CD00, 0xC1608C};

QLabel* RightLabel(const char* text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Index 0 shows "1". The level handlers are connected later in CreateControls, so this initial
// selection reaches no list.
QComboBox* LevelCombo(const char* name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems({"1", "2"});
    combo->setCurrentIndex(0);
    return combo;
}

// The row among the top `count` whose cell of `column` decides its width: the cells of one column
// share a format, so its longest text is its widest one.
size_t LongestCellRow(const DataLogRows& rows, size_t column, size_t count)
{
    // Only a strictly longer cell replaces the choice, so ties keep the topmost row. For cell
    // lengths 4, 7, 7 the result is row 1. With no rows or a count of 0 the result is row 0.
    size_t longest = 0;
    size_t length = 0;
    for (size_t r = 0; r < count && r < rows.RowCount(); ++r)
        if (const size_t n = rows.Cell(r, column).size(); n > length) {
            length = n;
            longest = r;
        }
    return longest;
}

// Fits every column to its title and its widest cell among the top `count` rows (the newest). A
// full fit never goes below the column's table width; a widening only ever grows a column.
void FitColumnsToRows(QTableView& view, const DataLogRows& rows, size_t count, bool widenOnly)
{
    // With widenOnly the floor is the current section size: a section of 80 with a fitted width of
    // 95 becomes 95, and with a fitted width of 70 it stays 80. A full fit uses the table's column
    // width as the floor and always resizes, so it can also shrink a widened column back.
    QHeaderView* header = view.horizontalHeader();
    for (size_t c = 0; c < rows.ColumnCount(); ++c) {
        const int column = static_cast<int>(c);
        const int least = widenOnly ? header->sectionSize(column) : rows.Columns()[c].width;
        std::vector<FitCell> cells;
        // A count of 0 passes no cells, so only the header title is measured.
        if (count > 0)
            cells.push_back({view.model()->index(static_cast<int>(LongestCellRow(rows, c, count)), column)});
        const int width = FittedColumnWidth(view, *header, column, least, cells);
        if (!widenOnly || width > least)
            header->resizeSection(column, width);
    }
}

// The object name lets each menu action be found by name.
QAction* Item(QMenu* menu, const char* name, const char* text)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    return action;
}

}  // namespace

// Initialisers run in the header's member order: m_ownPrompter is made before m_prompter binds to
// it, and m_timer exists before m_controller is given it.
CDataLogDlg::CDataLogDlg(System& system, QWidget* parent, DataLogPrompter* prompter, ListFactory makeList)
    : QWidget(parent),
      m_system(system),
      m_makeList(std::move(makeList)),
      m_ownPrompter(prompter ? nullptr : std::make_unique<DataLogDialogPrompter>(this)),
      m_prompter(prompter ? *prompter : *m_ownPrompter),
      m_timer(this),
      m_controller(m_timer)
{
    setObjectName("CDataLogDlg");
    connect(&m_timer.Timer(), &QTimer::timeout, this, &CDataLogDlg::OnTimer);
    CreateControls();
    // The page is whole or logs nothing: a list that could not be made is never touched later.
    try {
        CreateTabs();
    } catch (const std::exception& error) {
        // The exception text is kept in the message the page shows in place of the tabs.
        m_controller.Disable(std::string("The Data Log page could not be built (") + error.what() +
                             "); logging is disabled.");
    }
    // The check asks the controller, not the catch block, so a controller disabled for any reason
    // takes this path.
    if (m_controller.IsDisabled()) {
        // Dropping the lists makes List return null, so every handler that checks it does nothing
        // from here on.
        DropLists();
        m_tabCtrl->hide();
        m_lblDisabled->setText(QString::fromStdString(m_controller.DisabledMessage()));
        m_lblDisabled->show();
        for (QWidget* control : std::initializer_list<QWidget*>{m_btnStartStop, m_btnLog, m_btnView, m_cbInterval,
                                                                m_cbCpuLogLevel, m_cbMemLogLevel})
            control->setEnabled(false);
        // Returning here skips ApplyMaxRecords and Prime, so a disabled page never samples.
        return;
    }
    ApplyMaxRecords();
    Prime();
}

CDataLogDlg::~CDataLogDlg()
{
    // The timer stops first so no tick runs while the lists are being destroyed.
    m_timer.Stop();
    DropLists();
}

void CDataLogDlg::DropLists()
{
    // The models leave the row stores before the lists go.
    for (QTableView* view : m_views)
        if (view)
            view->setModel(nullptr);
    // The models were created here without a parent, so they are deleted by hand once no view uses
    // them.
    for (DataLogTableModel*& model : m_models) {
        delete model;
        model = nullptr;
    }
    for (auto& list : m_lists)
        list.reset();
}

DataLogList* CDataLogDlg::List(DataLogKind kind)
{
    return m_lists[Slot(kind)].get();
}

DataLogTableModel* CDataLogDlg::Model(DataLogKind kind)
{
    // Null whenever the list is gone, matching List.
    return m_lists[Slot(kind)] ? m_models[Slot(kind)] : nullptr;
}

void CDataLogDlg::CreateControls()
{
    m_cbInterval = new QComboBox(this);
    m_cbInterval->setObjectName("m_cbInterval");
    // Combo positions follow the table's order; SetIntervalIndex receives a position, not the
    // period.
    for (int period : UpdateIntervalTable)
        m_cbInterval->addItem(QString::number(period));
    // Set before the index-changed connection below, so start-up sends no SetIntervalIndex call.
    m_cbInterval->setCurrentIndex(m_controller.IntervalIndex());
    m_cbCpuLogLevel = LevelCombo("m_cbCpuLogLevel", this);
    m_cbMemLogLevel = LevelCombo("m_cbMemLogLevel", this);

    m_btnView = new QPushButton("&View", this);
    m_btnView->setObjectName("m_btnView");
    auto* viewMenu = new QMenu("Datalog View Menu", m_btnView);
    viewMenu->setObjectName("menuDatalogView");
    connect(Item(viewMenu, "actResetAllColumns", "&Reset All Columns"), &QAction::triggered, this,
            &CDataLogDlg::ResetAllColumns);
    m_btnView->setMenu(viewMenu);

    m_btnLog = new QPushButton("&Log", this);
    m_btnLog->setObjectName("m_btnLog");
    auto* logMenu = new QMenu("Datalog Log Menu", m_btnLog);
    logMenu->setObjectName("menuDatalogLog");
    connect(Item(logMenu, "actClearAllLogs", "&Clear All Logs"), &QAction::triggered, this, &CDataLogDlg::ClearAllLogs);
    connect(Item(logMenu, "actLogSettings", "Log &Settings..."), &QAction::triggered, this, &CDataLogDlg::EditSettings);
    connect(Item(logMenu, "actSaveCsv", "Save as CS&V..."), &QAction::triggered, this,
            [this] { SaveAs(DataLogFileFormat::Csv); });
    connect(Item(logMenu, "actSaveHtml", "Save as &HTML..."), &QAction::triggered, this,
            [this] { SaveAs(DataLogFileFormat::Html); });
    connect(Item(logMenu, "actSaveText", "Save as Te&xt file..."), &QAction::triggered, this,
            [this] { SaveAs(DataLogFileFormat::Text); });
    m_btnLog->setMenu(logMenu);

    m_btnStartStop = new QPushButton(m_controller.StartStopText(), this);
    m_btnStartStop->setObjectName("m_btnStartStop");
    m_lblDisabled = new QLabel(this);
    m_lblDisabled->setObjectName("lblDisabled");
    m_lblDisabled->setWordWrap(true);
    m_lblDisabled->hide();

    auto* row = new QHBoxLayout;
    row->addWidget(RightLabel("Update Interval (ms):", this));
    row->addWidget(m_cbInterval);
    row->addSpacing(8);
    row->addWidget(RightLabel("CPU Log Level:", this));
    row->addWidget(m_cbCpuLogLevel);
    row->addSpacing(8);
    row->addWidget(RightLabel("MEM Log Level:", this));
    row->addWidget(m_cbMemLogLevel);
    row->addSpacing(12);
    row->addWidget(m_btnView);
    row->addSpacing(12);
    row->addWidget(m_btnLog);
    row->addSpacing(24);
    row->addWidget(m_btnStartStop);
    row->addStretch(1);

    auto* tabs = new DataLogTabWidget(this);
    m_tabCtrl = tabs;
    m_tabCtrl->setObjectName("m_tabCtrl");
    m_tabBar = tabs->Bar();
    m_tabBar->setObjectName("m_tabBar");
    m_tabCtrl->setTabPosition(QTabWidget::South);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_lblDisabled);
    layout->addWidget(m_tabCtrl, 1);

    connect(m_btnStartStop, &QPushButton::clicked, this, &CDataLogDlg::OnStartStopLog);
    connect(m_cbInterval, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_controller.SetIntervalIndex(index); });
    // A level change triggers a full fit, not a widening, so columns may shrink as well as grow.
    connect(m_cbCpuLogLevel, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (DataLogList* list = List(DataLogKind::Cpu)) {
            list->m_nCpuLogLevel = index;
            FitColumns(DataLogKind::Cpu);
        }
    });
    connect(m_cbMemLogLevel, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (DataLogList* list = List(DataLogKind::Mem)) {
            list->m_nMemLogLevel = index;
            FitColumns(DataLogKind::Mem);
        }
    });
}

QTableView* CDataLogDlg::CreateView(DataLogKind kind)
{
    static const char* const names[] = {"m_lstCpu", "m_lstMem", "m_lstGfx"};
    auto& list = m_lists[Slot(kind)];
    // A factory that returns null raises the error that the constructor turns into a disabled
    // page.
    list = m_makeList ? m_makeList(kind) : std::make_unique<DataLogList>(kind);
    if (!list)
        throw std::runtime_error("no list");
    // The model reads list->Rows() directly, which is why DropLists detaches and deletes models
    // before it resets the lists.
    auto* model = new DataLogTableModel(list->Rows());
    m_models[Slot(kind)] = model;
    auto* view = new QTableView(m_tabCtrl);
    m_views[Slot(kind)] = view;
    view->setObjectName(names[Slot(kind)]);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setShowGrid(true);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // Fixed row heights: the view never measures a million rows.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->installEventFilter(this);
    QHeaderView* header = view->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The indicator starts from the rows' own sort state; header clicks go to HeaderClicked, and
    // the model's sortChanged keeps the indicator in agreement.
    header->setSortIndicator(list->Rows().SortColumn(),
                             list->Rows().SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, [this, kind](int column) {
        if (DataLogList* l = List(kind))
            l->Rows().HeaderClicked(column);
    });
    connect(model, &DataLogTableModel::sortChanged, header, [header](int column, bool ascending) {
        header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    // Rows go in at the top one by one; the columns are widened for them once per tick.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, kind](const QModelIndex&, int first, int last) { m_newRows[Slot(kind)] += last - first + 1; });
    FitColumns(kind);
    return view;
}

void CDataLogDlg::CreateTabs()
{
    // Socket 0 must have a processor because the graphics flag is read from it.
    CPUSampler* sampler0 = m_system.GetCPUSampler(0);
    if (!sampler0 || !sampler0->GetCPU())
        throw std::runtime_error("no processor in socket 0");
    m_bHasGraphics = sampler0->GetCPU()->HasGraphics();
    // Any missing sampler or reading throws, so on success m_sockets holds one non-null entry per
    // socket, which AddTickRows dereferences unchecked.
    for (unsigned s = 0; s < m_system.GetSocketCount(); ++s) {
        if (!m_system.GetCPUSampler(s) || !m_system.GetMEMSampler(s))
            throw std::runtime_error("no samplers for socket " + std::to_string(s));
        std::unique_ptr<SocketReadings> readings = MakeSocketReadings(m_system, s);
        if (!readings)
            throw std::runtime_error("no readings for socket " + std::to_string(s));
        m_sockets.push_back(std::move(readings));
    }
    // The GFX list exists either way; its tab only with graphics.
    QTableView* cpu = CreateView(DataLogKind::Cpu);
    QTableView* mem = CreateView(DataLogKind::Mem);
    QTableView* gfx = CreateView(DataLogKind::Gfx);
    // A negative index from addTab counts as failure.
    if (m_tabCtrl->addTab(cpu, "CPU") < 0 || m_tabCtrl->addTab(mem, "MEM") < 0 ||
        (m_bHasGraphics && m_tabCtrl->addTab(gfx, "GFX") < 0))
        throw std::runtime_error("cannot add a tab");
    // Left out of the tabs, the GFX view would still be a visible child of m_tabCtrl, so it is
    // hidden.
    if (!m_bHasGraphics)
        gfx->hide();
    for (int i = 0; i < 3; ++i)
        m_tabBar->SetTabColor(i, ColorFromColorref(kTabColors[i]));
    m_tabCtrl->setCurrentIndex(0);
}

void CDataLogDlg::Prime()
{
    // Two samples per socket before the first tick, so the first rows have rates to show.
    using namespace std::chrono_literals;
    // Priming blocks the constructor for 200 ms per sample: with two sockets and graphics that is
    // 2 × 2 × 200 + 200 = 1000 ms.
    for (unsigned s = 0; s < m_sockets.size(); ++s) {
        for (int pass = 0; pass < 2; ++pass) {
            SampleSocketProcessor(m_system, s, *m_sockets[s]);
            SampleSocketMemory(m_system, s, *m_sockets[s], true);
            std::this_thread::sleep_for(200ms);
        }
    }
    if (m_bHasGraphics) {
        SampleGraphics(m_system, m_gfx);
        std::this_thread::sleep_for(200ms);
        SampleGraphics(m_system, m_gfx);
    }
}

void CDataLogDlg::OnTimer()
{
    // The button text is refreshed on every tick, whether or not rows are added, so it stays in
    // step with the controller.
    const bool addRows = m_controller.OnTick();
    UpdateStartStopText();
    if (addRows) {
        AddTickRows();
        // Widening runs once per list after all of the tick's rows are in, not once per inserted
        // row.
        for (DataLogKind kind : {DataLogKind::Cpu, DataLogKind::Mem, DataLogKind::Gfx})
            WidenColumns(kind);
    }
}

void CDataLogDlg::AddTickRows()
{
    DataLogList* cpu = List(DataLogKind::Cpu);
    DataLogList* mem = List(DataLogKind::Mem);
    // Both lists are null after the page was disabled.
    if (!cpu || !mem)
        return;
    // One timestamp is shared by every row of this tick.
    const datalog::Time now = datalog::LocalTime(std::chrono::system_clock::now());
    for (unsigned s = 0; s < m_sockets.size(); ++s) {
        SocketReadings& r = *m_sockets[s];
        SampleSocketProcessor(m_system, s, r);
        cpu->AddCpuRows(DescribeCpuSocket(*m_system.GetCPUSampler(s), s, r), now);
        SampleSocketMemory(m_system, s, r, true);
        mem->AddMemRows(DescribeMemSocket(*m_system.GetMEMSampler(s), s, r.mem), now);
    }
    // A GFX row is added only when the sample reports success; m_gfx keeps its values for the next
    // tick either way.
    if (m_bHasGraphics)
        if (SampleGraphics(m_system, m_gfx))
            List(DataLogKind::Gfx)->AddGfxRow(m_gfx, now);
}

void CDataLogDlg::OnStartStopLog()
{
    // A disabled page explains why instead of starting.
    if (m_controller.IsDisabled()) {
        m_prompter.ShowDisabled(m_controller.DisabledMessage());
        return;
    }
    m_controller.StartStop();
    UpdateStartStopText();
}

void CDataLogDlg::UpdateStartStopText()
{
    m_btnStartStop->setText(m_controller.StartStopText());
}

std::vector<DataLogList*> CDataLogDlg::ActiveLists()
{
    std::vector<DataLogList*> lists;
    for (DataLogKind kind : {DataLogKind::Cpu, DataLogKind::Mem, DataLogKind::Gfx})
        if (DataLogList* list = List(kind); list && (kind != DataLogKind::Gfx || m_bHasGraphics))
            lists.push_back(list);
    return lists;
}

bool CDataLogDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A font change on one of the three views refits that view's columns and row height; the event
    // still goes on to the base filter.
    if (event->type() == QEvent::FontChange)
        for (DataLogKind kind : {DataLogKind::Cpu, DataLogKind::Mem, DataLogKind::Gfx})
            if (watched == m_views[Slot(kind)])
                FitColumns(kind);
    return QWidget::eventFilter(watched, event);
}

void CDataLogDlg::FitColumns(DataLogKind kind)
{
    // At the list's font; the rows follow the font's height.
    QTableView* view = m_views[Slot(kind)];
    DataLogList* list = List(kind);
    if (!view || !list)
        return;
    // For example, a font 13 px high gives rows 17 px high.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    // At most kFitRows rows are scanned: a list of 250,000 rows is fitted on its top 10,000.
    FitColumnsToRows(*view, list->Rows(), std::min(list->Rows().RowCount(), kFitRows), false);
}

void CDataLogDlg::WidenColumns(DataLogKind kind)
{
    // Columns never shrink as rows come, so the table does not jump while it is read.
    QTableView* view = m_views[Slot(kind)];
    DataLogList* list = List(kind);
    // The counter is reset even on the early return, so counts never pile up while a view or list
    // is missing.
    const size_t added = std::exchange(m_newRows[Slot(kind)], 0);
    if (!view || !list || added == 0 || list->Rows().RowCount() == 0)
        return;
    // New rows sit at the top, so the newest `added` rows are rows 0 to added − 1. The min keeps
    // the scan inside the list when a record limit has left fewer rows, for example 5 added but 3
    // kept.
    FitColumnsToRows(*view, list->Rows(), std::min(added, list->Rows().RowCount()), true);
}

void CDataLogDlg::ResetAllColumns()
{
    for (DataLogList* list : ActiveLists())
        FitColumns(list->Kind());
}

void CDataLogDlg::ClearAllLogs()
{
    // Rows are cleared but column widths are kept.
    for (DataLogList* list : ActiveLists())
        list->ClearRows();
}

void CDataLogDlg::EditSettings()
{
    // An empty result means the edit was cancelled and nothing changes.
    const std::optional<LogSettings> settings = m_prompter.EditSettings(m_settings);
    if (!settings)
        return;
    m_settings = *settings;
    m_controller.SetStopAfterSec(m_settings.m_nStopAfterSec);
    // The new record limit reaches only the active lists, so without graphics the GFX list never
    // gets it.
    ApplyMaxRecords();
}

void CDataLogDlg::ApplyMaxRecords()
{
    for (DataLogList* list : ActiveLists())
        list->Rows().SetMaxRecords(m_settings.m_nMaxRecords);
}

void CDataLogDlg::SaveAs(DataLogFileFormat format)
{
    std::vector<const DataLogRows*> rows;
    for (DataLogList* list : ActiveLists())
        rows.push_back(&list->Rows());
    if (rows.empty())
        return;
    // One timestamp is shared by every file written by this save.
    const std::string stamp = datalog::FormatFileTimestamp(datalog::LocalTime(std::chrono::system_clock::now()));
    // Each result returned by SaveDataLogs is shown in turn through the prompter.
    for (const DataLogSaveResult& result : SaveDataLogs(rows, format, m_settings.m_strLogPath, stamp, WriteCpuInfoBlock))
        m_prompter.ShowSaveResult(result);
}
