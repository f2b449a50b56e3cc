/*
 * Builds the Monitor page: a row of controls, a processor tree and a memory tree side by side, and
 * a utilization grid below them, each a Qt view over a model reading MonitorPage's data.
 * MonitorPage gets this widget as its MonitorTimer, so its Start and Stop drive m_timer. Each
 * timeout runs Tick and passes the resulting changes to the three models. Font changes from the
 * View menu set pixel sizes from the page's line heights, then refit every column, the grid's row
 * height and its height. Resizing recomputes the trees' width shares and the grid's height.
 */
#include "MonitorDlg.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/ColumnFit.h"
#include "gui/MonitorBarDelegate.h"
#include "gui/MonitorGridModel.h"
#include "gui/MonitorTreeModel.h"
#include "gui/ReportTreeStyle.h"
#include "gui/model/UpdateIntervalTable.h"

namespace {

// This is the grid row height before fonts are applied, and the floor that GridRowHeight returns.
constexpr int kGridMinRowHeight = 22;
// This is also the least height LayOutGrid will ever set.
constexpr int kGridHeight = 117;  // the grid keeps its height at the bottom
// Rows the grid shows without scrolling: two sockets of two threads per core; more scroll.
constexpr int kGridRowsShown = 4;
// Shares of the page's width of the processor and the memory tree.
constexpr int kCpuTreeShare = 398;
// Only the ratio 398 : 149 matters; ShareTreeWidths turns it into stretch factors.
constexpr int kMemTreeShare = 149;
// A child row's step right of its group: room for the group's expand arrow.
constexpr int kTreeIndentation = 12;

// Works for any column list whose entries have width and autoSize. Columns without autoSize are
// fixed to their width, and the last section is not stretched, so spare width stays empty.
template <typename Columns>
void SetUpHeader(QHeaderView* header, const Columns& columns)
{
    header->setSectionsMovable(false);
    header->setSortIndicatorShown(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    for (size_t c = 0; c < columns.size(); ++c) {
        header->resizeSection(static_cast<int>(c), columns[c].width);
        if (!columns[c].autoSize)
            header->setSectionResizeMode(static_cast<int>(c), QHeaderView::Fixed);
    }
}

// A report's text height is the height of a line, as the rest of the window's text is sized:
// the largest font whose lines are no taller.
void SetReportFont(QWidget* view, int height)
{
    QFont font = view->font();
    font.setWeight(QFont::Normal);
    // Example: a height of 16 tries 16 px, then 15, and so on, stopping at the first size whose
    // line height is 16 or less. If none fits, the size ends at 2 px; a height of 1 or less keeps
    // the view's own size.
    for (int pixels = height; pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= height)
            break;
    }
    view->setFont(font);
}

// The row height is the tallest delegate size hint among row 0's cells plus one pixel for the grid
// line, never below kGridMinRowHeight. An empty model gives the minimum. Example: hints of 19 and
// 25 give 26.
int GridRowHeight(QTableView* view)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.widget = view;
    const int grid = view->showGrid() ? 1 : 0;
    int height = kGridMinRowHeight;
    for (int c = 0; c < view->model()->columnCount() && view->model()->rowCount() > 0; ++c) {
        const QModelIndex at = view->model()->index(0, c);
        height = std::max(height, view->itemDelegateForIndex(at)->sizeHint(option, at).height() + grid);
    }
    return height;
}

}  // namespace

// The timer is made before m_page because the page receives this widget's MonitorTimer side, whose
// Start and Stop act on m_timer.
CMonitorDlg::CMonitorDlg(System& system, QWidget* parent) : QWidget(parent)
{
    setObjectName("CMonitorDlg");
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CMonitorDlg::OnTimer);
    m_page = std::make_unique<MonitorPage>(system, static_cast<MonitorTimer&>(*this));

    auto* label = new QLabel("Update Interval (ms):", this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cbInterval = new QComboBox(this);
    m_cbInterval->setObjectName("m_cbInterval");
    for (int period : UpdateIntervalTable)
        m_cbInterval->addItem(QString::number(period));
    // The interval signal is connected further down, so setting this starting index does not call
    // SelectInterval.
    m_cbInterval->setCurrentIndex(m_page->IntervalIndex());

    m_btnView = new QToolButton(this);
    m_btnView->setObjectName("m_btnView");
    m_btnView->setText("&View");
    m_btnView->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu("Monitor View Menu", m_btnView);
    menu->setObjectName("menuMonitorView");
    // Expand and Collapse change the rows' expanded flags in the page, and SyncExpansion then
    // copies those flags onto both views.
    connect(menu->addAction("&Expand All"), &QAction::triggered, this, [this] {
        m_page->ExpandAll(true);
        SyncExpansion(m_wndCpuReport, m_cpuModel);
        SyncExpansion(m_wndMemReport, m_memModel);
    });
    connect(menu->addAction("&Collapse All"), &QAction::triggered, this, [this] {
        m_page->ExpandAll(false);
        SyncExpansion(m_wndCpuReport, m_cpuModel);
        SyncExpansion(m_wndMemReport, m_memModel);
    });
    // The page changes its line heights, and ApplyFonts then resets the fonts and refits the
    // columns and the grid.
    connect(menu->addAction("&Bigger Font"), &QAction::triggered, this, [this] {
        m_page->BiggerFont();
        ApplyFonts();
    });
    connect(menu->addAction("&Smaller Font"), &QAction::triggered, this, [this] {
        m_page->SmallerFont();
        ApplyFonts();
    });
    m_btnView->setMenu(menu);

    m_btnClearTLog = new QPushButton("Clear T-&Log", this);
    m_btnClearTLog->setObjectName("m_btnClearTLog");
    connect(m_btnClearTLog, &QPushButton::clicked, this, [this] { m_page->ClearThermalLog(); });
    m_btnStartStop = new QPushButton(m_page->StartStopText(), this);
    m_btnStartStop->setObjectName("m_btnStartStop");
    connect(m_btnStartStop, &QPushButton::clicked, this, &CMonitorDlg::OnStartStop);

    // The processor columns are copied from the fixed list, while the memory columns come from the
    // page's layout.
    m_cpuModel = new MonitorTreeModel(
        m_page->CpuTree(), std::vector<MonitorColumn>(kMonitorCpuColumns.begin(), kMonitorCpuColumns.end()), this);
    m_memModel = new MonitorTreeModel(m_page->MemTree(), MonitorMemColumns(m_page->Layout()), this);
    m_gridModel = new MonitorGridModel(m_page->Grid(), m_page->GridColumns(), this);

    m_wndCpuReport = new QTreeView(this);
    m_wndCpuReport->setObjectName("m_wndCpuReport");
    SetUpTree(m_wndCpuReport, m_cpuModel);
    m_wndMemReport = new QTreeView(this);
    m_wndMemReport->setObjectName("m_wndMemReport");
    SetUpTree(m_wndMemReport, m_memModel);

    m_wndThreadReport = new QTableView(this);
    m_wndThreadReport->setObjectName("m_wndThreadReport");
    m_wndThreadReport->setModel(m_gridModel);
    // The delegate is parented to the view so it is deleted with it.
    m_wndThreadReport->setItemDelegate(new MonitorBarDelegate(m_wndThreadReport));
    m_wndThreadReport->verticalHeader()->hide();
    m_wndThreadReport->verticalHeader()->setMinimumSectionSize(kGridMinRowHeight);
    m_wndThreadReport->verticalHeader()->setDefaultSectionSize(kGridMinRowHeight);
    m_wndThreadReport->setShowGrid(true);
    m_wndThreadReport->setStyleSheet("QTableView { gridline-color: #C0C0C0; }");
    m_wndThreadReport->setSelectionMode(QAbstractItemView::NoSelection);
    // This is only the starting height; FitGrid and LayOutGrid later replace it with a computed
    // fixed height.
    m_wndThreadReport->setFixedHeight(kGridHeight);
    SetUpHeader(m_wndThreadReport->horizontalHeader(), m_gridModel->Columns());

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(m_cbInterval);
    top->addSpacing(20);
    top->addWidget(m_btnView);
    top->addSpacing(12);
    top->addWidget(m_btnClearTLog);
    top->addSpacing(60);
    top->addWidget(m_btnStartStop);
    top->addStretch(1);
    auto* trees = new QHBoxLayout;
    trees->setSpacing(1);
    // These are starting stretch factors; ShareTreeWidths overwrites them on every resize.
    trees->addWidget(m_wndCpuReport, kCpuTreeShare);
    trees->addWidget(m_wndMemReport, kMemTreeShare);
    m_trees = trees;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 4, 0, 0);
    page->setSpacing(1);
    page->addLayout(top);
    page->addLayout(trees, 1);
    page->addWidget(m_wndThreadReport);

    connect(m_cbInterval, &QComboBox::currentIndexChanged, this, [this](int index) { m_page->SelectInterval(index); });

    // Initialise runs only after all models and views exist. The button text is read again
    // afterwards, and expansion and fonts are applied last.
    m_page->Initialise();
    m_btnStartStop->setText(m_page->StartStopText());
    SyncExpansion(m_wndCpuReport, m_cpuModel);
    SyncExpansion(m_wndMemReport, m_memModel);
    ApplyFonts();
}

CMonitorDlg::~CMonitorDlg()
{
    // Ticks are stopped before the page and models go away with this widget.
    m_timer->stop();
}

void CMonitorDlg::SetUpTree(QTreeView* view, MonitorTreeModel* model)
{
    view->setModel(model);
    // Two-line titles are shown as they are; the columns are fitted to them.
    view->header()->setTextElideMode(Qt::ElideNone);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setIndentation(kTreeIndentation);
    // One style object, owned by the view, serves both the tree and its header.
    auto* style = new ReportTreeStyle;
    style->setParent(view);
    view->setStyle(style);
    view->header()->setStyle(style);
    SetUpHeader(view->header(), model->Columns());
    // The page writes children only of open groups, so the view's state is the row's.
    connect(view, &QTreeView::expanded, this, [model](const QModelIndex& at) {
        // An index the model cannot resolve to a row is ignored.
        if (MonitorRow* row = model->RowAt(at))
            row->expanded = true;
    });
    connect(view, &QTreeView::collapsed, this, [model](const QModelIndex& at) {
        if (MonitorRow* row = model->RowAt(at))
            row->expanded = false;
    });
}

void CMonitorDlg::SyncExpansion(QTreeView* view, MonitorTreeModel* model)
{
    // The lambda recurses by taking itself as an argument. Leaves are skipped, every group gets
    // its stored state, and closed groups are still walked so their subgroups are set too.
    auto walk = [&](auto& self, const QModelIndex& parent) -> void {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex at = model->index(r, 0, parent);
            const MonitorRow* row = model->RowAt(at);
            if (row->children.empty())
                continue;
            view->setExpanded(at, row->expanded);
            self(self, at);
        }
    };
    walk(walk, QModelIndex());
}

void CMonitorDlg::ApplyFonts()
{
    // Fonts are set before any fitting because every measured width and the grid row height depend
    // on them.
    SetReportFont(m_wndCpuReport, m_page->FontHeight(MonitorPage::kCpuReport));
    SetReportFont(m_wndThreadReport, m_page->FontHeight(MonitorPage::kGridReport));
    SetReportFont(m_wndMemReport, m_page->FontHeight(MonitorPage::kMemReport));
    FitTree(m_wndCpuReport, m_cpuModel);
    FitTree(m_wndMemReport, m_memModel);
    FitGrid();
}

void CMonitorDlg::FitTree(QTreeView* view, MonitorTreeModel* model)
{
    // Each column as wide as its title, the widest text its readings take (group rows are
    // bold) and what its rows hold now, open or not; the names with their depth's indent.
    std::vector<QModelIndex> rows;
    std::vector<int> depths;
    auto walk = [&](auto& self, const QModelIndex& parent, int depth) -> void {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex at = model->index(r, 0, parent);
            rows.push_back(at);
            depths.push_back(depth);
            self(self, at, depth + 1);
        }
    };
    // Top-level rows start at depth 1 when the root shows expand arrows, or 0 otherwise, and only
    // column 0 gets depth × indentation. Example: with indentation 12 in a root-decorated tree, a
    // child of a top-level row gets 24 px of indent.
    walk(walk, QModelIndex(), view->rootIsDecorated() ? 1 : 0);
    QFont bold = view->font();
    bold.setBold(true);
    QHeaderView* header = view->header();
    const auto& columns = model->Columns();
    for (size_t c = 0; c < columns.size(); ++c) {
        const int column = static_cast<int>(c);
        std::vector<FitCell> cells;
        cells.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
            cells.push_back({rows[r].siblingAtColumn(column), column == 0 ? depths[r] * view->indentation() : 0});
        const QString widest = QString::fromStdString(MonitorWidestText(columns[c].item));
        // MonitorWidestText supplies an extra sample text for the column; an empty one adds none.
        const QStringList texts = widest.isEmpty() ? QStringList() : QStringList{widest};
        // The "!" column keeps its width unless its icon and title need more.
        const int minimum = columns[c].autoSize ? 0 : columns[c].width;
        header->resizeSection(column, FittedColumnWidth(*view, *header, column, minimum, cells, texts, bold));
    }
}

void CMonitorDlg::FitGrid()
{
    // The grid's widths were chosen for a narrower font than most desktops have: a column
    // widens to what its title, names and widest caption need at the chosen text size, so
    // nothing is cut or elided, and the rows grow with the text.
    QHeaderView* header = m_wndThreadReport->horizontalHeader();
    // The header takes the grid's font so titles are measured at the same size as the cells.
    header->setFont(m_wndThreadReport->font());
    const auto& columns = m_gridModel->Columns();
    for (size_t c = 0; c < columns.size(); ++c) {
        const int column = static_cast<int>(c);
        std::vector<FitCell> cells;
        for (int r = 0; r < m_gridModel->rowCount(); ++r)
            cells.push_back({m_gridModel->index(r, column)});
        header->resizeSection(column,
                              FittedColumnWidth(*m_wndThreadReport, *header, column, columns[c].width, cells));
    }
    // The row height is measured after the widths, in the new font, and set as both minimum and
    // default so rows cannot shrink below it.
    const int rowHeight = GridRowHeight(m_wndThreadReport);
    m_wndThreadReport->verticalHeader()->setMinimumSectionSize(rowHeight);
    m_wndThreadReport->verticalHeader()->setDefaultSectionSize(rowHeight);
    LayOutGrid();
}

void CMonitorDlg::LayOutGrid()
{
    QTableView* grid = m_wndThreadReport;
    const int frame = 2 * grid->frameWidth();
    // Example: a frame of 2, a 24 px header and 4 of 6 rows at 26 px give 2 + 24 + 104 = 130. With
    // 22 px rows the sum is 114, which is raised to kGridHeight, 117.
    const int rows = std::min(m_gridModel->rowCount(), kGridRowsShown);
    int height = frame + grid->horizontalHeader()->sizeHint().height() +
                 rows * grid->verticalHeader()->defaultSectionSize();
    // Room for the horizontal scroll bar when the columns are wider than the page.
    if (grid->horizontalHeader()->length() > grid->width() - frame)
        height += grid->horizontalScrollBar()->sizeHint().height();
    grid->setFixedHeight(std::max(kGridHeight, height));
}

void CMonitorDlg::resizeEvent(QResizeEvent* event)
{
    // Base handling runs first so width() is the new one. LayOutGrid follows because its
    // scroll-bar test depends on the grid's width.
    QWidget::resizeEvent(event);
    ShareTreeWidths();
    LayOutGrid();
}

void CMonitorDlg::ShareTreeWidths()
{
    // The share is the processor tree's readings': the scroll bar its opened rows need comes out
    // of the memory tree's part, so that opening a socket hides no reading.
    const int scrollBar =
        m_wndCpuReport->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_wndCpuReport->verticalScrollBar());
    // Example: width 1000 and spacing 1 give 999 available, and readings = 999 × 398 / 547 = 726.
    // With a 16 px scroll bar, cpu = 742 and the memory tree's factor is 257, so the layout splits
    // the width about 742 : 257.
    const int available = std::max(0, width() - m_trees->spacing());
    const int readings = available * kCpuTreeShare / (kCpuTreeShare + kMemTreeShare);
    const int cpu = std::min(available, readings + scrollBar);
    m_trees->setStretch(0, cpu);
    // The factor is at least 1 so the memory tree's share never reaches zero.
    m_trees->setStretch(1, std::max(1, available - cpu));
}

void CMonitorDlg::OnTimer()
{
    // Tick samples and reports which cells changed, and each model then signals only its own
    // changes.
    const MonitorChanges changes = m_page->Tick();
    m_cpuModel->Apply(changes.cpuTree);
    m_memModel->Apply(changes.memTree);
    m_gridModel->Apply(changes.grid);
}

void CMonitorDlg::OnStartStop()
{
    // The page decides the new state, and the button text follows it.
    m_page->StartStop();
    m_btnStartStop->setText(m_page->StartStopText());
}

void CMonitorDlg::Start(int periodMs)
{
    // MonitorPage calls this through MonitorTimer; QTimer takes the period in milliseconds.
    m_timer->start(periodMs);
}

void CMonitorDlg::Stop()
{
    m_timer->stop();
}
