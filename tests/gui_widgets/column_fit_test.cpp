/*
 * Checks that the main window's Monitor trees and Data Log lists size their columns so every title
 * and cell text fits whole, on a simulated machine driven to full load. ColumnFitTest is
 * parameterised by a profile name. For any profile but "server" it resets the test config and
 * starts that profile's system before building the CKLFDlg. After the window is shown, it sets
 * every processor's activity and, where a memory subsystem exists, every socket's traffic to 1.0.
 * Tests advance the simulated clock one second per OnTimer call so readings exist before widths
 * are measured. The free helpers rebuild the width each cell needs from font and style metrics and
 * compare it with the header's section size.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <memory>
#include <string>

#include "gui/DataLogDlg.h"
#include "gui/DataLogTableModel.h"
#include "gui/KLFDlg.h"
#include "gui/MemConfigSheetDlg.h"
#include "gui/MonitorDlg.h"
#include "gui/MonitorTreeModel.h"
#include "gui/OptionsTreeCtrl.h"
#include "gui/model/ConfigSheetParts.h"
#include "gui/model/DataLogColumns.h"
#include "platform/sim/MemorySubsystem.h"
#include "platform/sim/ProcessorDynamics.h"
#include "WidgetFixture.h"

namespace {

// One simulated second in microseconds, the unit AdvanceMicroseconds takes; each page tick uses a
// whole second so a reading covers a full interval.
constexpr int kSecond = 1'000'000;

// Room a cell's text leaves beside it: the style's focus frame and one pixel on either side.
int CellMargins(const QWidget& view)
{
    // The focus frame margin plus one pixel, doubled for left and right: a style margin of 2 gives
    // 2 * (2 + 1) = 6 pixels.
    return 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
}

// Every line of a header title in its section, with a margin either side and one more after the
// header's icon.
void ExpectTitleFits(const QHeaderView& header, int section)
{
    const QAbstractItemModel* model = header.model();
    const QString title = model->headerData(section, Qt::Horizontal).toString();
    // The header style's own margin goes on both sides of the title, and once more between icon
    // and text.
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    const int margins = 2 * margin;
    // Only a section whose model gives DecorationRole data pays for an icon; otherwise the icon
    // term is 0 and only text and margins count.
    const int icon = model->headerData(section, Qt::Horizontal, Qt::DecorationRole).isValid()
                         ? header.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &header) + margin
                         : 0;
    // A title with '\n' shows on several lines, so each line is checked on its own; the widest
    // line is the one that can fail.
    for (const QString& line : title.split('\n'))
        EXPECT_LE(header.fontMetrics().horizontalAdvance(line) + margins + icon, header.sectionSize(section))
            << title.toStdString();
}

// The main window on a simulated machine under load: every processor busy, every memory
// controller moving data.
class ColumnFitTest : public WidgetFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // Owned here and reset in TearDown before WidgetFixture::TearDown, so the window goes before
    // the fixture's system and config are torn down.
    std::unique_ptr<CKLFDlg> window;

    void SetUp() override
    {
        WidgetFixture::SetUp();
        // The "server" case keeps whatever WidgetFixture::SetUp prepared; any other profile resets
        // the config, starts its own system and rebuilds socket defaults so they match that
        // profile's sockets.
        if (std::string(GetParam()) != "server") {
            CTestConfig::ResetInstanceForTests();
            StartSystem(GetParam());
            Config().BuildSocketDefaults();
        }
        window = std::make_unique<CKLFDlg>(TheSystem(), Config());
        window->show();
        // ASSERT in SetUp ends the test when the window never appears, since every width measured
        // later needs a laid-out, shown window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Load is set after the window exists, so the first ticks of each test already read busy
        // processors and memory traffic.
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            platform::sim::SetActivity(*machine, lp, 1.0);
        // Where the machine has no memory subsystem, Of gives nothing and the traffic loop is
        // skipped; otherwise each socket index up to GetSocketCount is loaded.
        if (auto memory = platform::sim::MemorySubsystem::Of(*machine))
            for (unsigned s = 0; s < TheSystem().GetSocketCount(); ++s)
                memory->SetTrafficLevel(static_cast<int>(s), 1.0);
    }
    void TearDown() override
    {
        window.reset();
        WidgetFixture::TearDown();
    }
    CMonitorDlg* Monitor() const { return window->findChild<CMonitorDlg*>("m_pageMonitor"); }
    CDataLogDlg* DataLog() const { return window->findChild<CDataLogDlg*>("m_pageDataLog"); }
    // Matches the View menu's action by its exact text, mnemonic '&' included. On no match it
    // records a non-fatal failure and returns nullptr.
    QAction* MonitorView(const QString& text) const
    {
        for (QAction* action : Monitor()->findChild<QToolButton*>("m_btnView")->menu()->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
    // Each tick first moves the simulated clock one second and then lets the Monitor read it, so
    // every reading spans exactly one second.
    void TickMonitor(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            machine->AdvanceMicroseconds(kSecond);
            Monitor()->OnTimer();
        }
    }
};

// Every column of a Monitor tree shows its title and every row's text whole, names with their
// indent, icons beside their margins, all short of the cell's grid line.
void ExpectTreeReadsWhole(const QTreeView& tree)
{
    const QAbstractItemModel* model = tree.model();
    // The extra pixel is the grid line each cell keeps at its right edge, which
    // MonitorTreeCellsEndInTheirGridLine checks directly.
    const int margins = CellMargins(tree) + 1;
    for (int c = 0; c < model->columnCount(); ++c) {
        SCOPED_TRACE(model->headerData(c, Qt::Horizontal).toString().toStdString());
        ExpectTitleFits(*tree.header(), c);
        const int section = tree.header()->sectionSize(c);
        // A lambda cannot name itself, so walk takes itself as `self` to recurse; it visits every
        // row under `parent` in column c.
        auto walk = [&](auto& self, const QModelIndex& parent, int depth) -> void {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex at = model->index(r, c, parent);
                // A font from FontRole overrides only the attributes it sets, and the tree's font
                // fills the rest, so each row is measured in the font it is drawn in.
                const QFont font = at.data(Qt::FontRole).value<QFont>().resolve(tree.font());
                // Only column 0 is indented. Depth starts at 1, so a top-level row already pays
                // one indentation; with an indentation of 20, a child row at depth 2 starts its
                // text 40 pixels in.
                const int indent = c == 0 ? depth * tree.indentation() : 0;
                const int icon = at.data(Qt::DecorationRole).isValid() ? tree.iconSize().width() + margins : 0;
                EXPECT_LE(indent + QFontMetrics(font).horizontalAdvance(at.data().toString()) + margins + icon, section)
                    << at.data().toString().toStdString();
                // Children are reached through the row's column-0 index, the one the tree hangs
                // them under, whatever column is being measured.
                self(self, model->index(r, 0, parent), depth + 1);
            }
        };
        walk(walk, QModelIndex(), 1);
    }
}

TEST_P(ColumnFitTest, MonitorTreesReadWholeAtEveryViewFontSize)
{
    CMonitorDlg* monitor = Monitor();
    ASSERT_NE(monitor, nullptr);
    MonitorView("&Expand All")->trigger();
    TickMonitor(3);
    auto* cpu = monitor->findChild<QTreeView*>("m_wndCpuReport");
    auto* mem = monitor->findChild<QTreeView*>("m_wndMemReport");
    // Three Smaller Font steps set the starting size the loop labels 12. Each later pass takes one
    // Bigger Font step, so the four passes are traced as 12, 14, 16 and 18.
    for (int i = 0; i < 3; ++i)
        MonitorView("&Smaller Font")->trigger();
    for (int size : {12, 14, 16, 18}) {
        SCOPED_TRACE(size);
        if (size > 12)
            MonitorView("&Bigger Font")->trigger();
        ExpectTreeReadsWhole(*cpu);
        ExpectTreeReadsWhole(*mem);
    }
    // The graphics row's frequency and voltage have columns only where there is a graphics row.
    const auto& memColumns = qobject_cast<MonitorTreeModel*>(mem->model())->Columns();
    const bool graphics = TheSystem().GetGFXSampler() != nullptr;
    // MonitorColumnIndex gives a negative index when a column is absent, so presence must match
    // whether a graphics sampler exists.
    EXPECT_EQ(MonitorColumnIndex(memColumns, 1) >= 0, graphics);
    EXPECT_EQ(MonitorColumnIndex(memColumns, 12) >= 0, graphics);
}

TEST_P(ColumnFitTest, AtTheOpeningSizeTheProcessorTreeTakesItsShareAndShowsCpu0PowerAndTemperatureAlsoWithItsRowsOpen)
{
    CMonitorDlg* monitor = Monitor();
    ASSERT_NE(monitor, nullptr);
    TickMonitor(2);
    QApplication::processEvents();
    auto* cpu = monitor->findChild<QTreeView*>("m_wndCpuReport");
    auto* mem = monitor->findChild<QTreeView*>("m_wndMemReport");
    // 398 : 149 of the page's width for the readings; the processor tree's scroll bar comes on top.
    const int scrollBar = cpu->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, cpu->verticalScrollBar());
    EXPECT_NEAR(static_cast<double>(cpu->width() - scrollBar) / (cpu->width() + mem->width()), 398.0 / 547, 0.01);
    // Also with a socket's rows open, which brings the scroll bar.
    cpu->expandAll();
    QApplication::processEvents();
    // After expandAll, row 0 of column 0 must be the first socket's row, CPU_0, whose cells are
    // checked.
    const QModelIndex cpu0 = cpu->model()->index(0, 0);
    ASSERT_EQ(cpu0.data().toString(), "CPU_0");
    const auto& columns = qobject_cast<MonitorTreeModel*>(cpu->model())->Columns();
    for (int item : {10, 13}) {
        // visualRect is in viewport coordinates, and contains() needs the whole cell inside, so a
        // column pushed even partly past the right edge fails.
        const QRect cell = cpu->visualRect(cpu0.siblingAtColumn(MonitorColumnIndex(columns, item)));
        EXPECT_TRUE(cpu->viewport()->rect().contains(cell))
            << columns[static_cast<size_t>(MonitorColumnIndex(columns, item))].title << " at " << cell.x() << "+"
            << cell.width() << " of " << cpu->viewport()->width();
    }
}

// The trees' vertical grid lines: each cell's last pixel column, which the fit leaves to it.
TEST_P(ColumnFitTest, MonitorTreeCellsEndInTheirGridLine)
{
    CMonitorDlg* monitor = Monitor();
    ASSERT_NE(monitor, nullptr);
    TickMonitor(1);
    QApplication::processEvents();
    for (const char* name : {"m_wndCpuReport", "m_wndMemReport"}) {
        auto* tree = monitor->findChild<QTreeView*>(name);
        // The viewport is grabbed as drawn; each of the first three cells of the first row must
        // have the grid colour at its rightmost pixel column, halfway down.
        const QImage image = tree->viewport()->grab().toImage();
        const QModelIndex first = tree->model()->index(0, 0);
        for (int c = 0; c < 3; ++c) {
            const QRect cell = tree->visualRect(first.siblingAtColumn(c));
            EXPECT_EQ(image.pixelColor(cell.right(), cell.center().y()), QColor(0xC0, 0xC0, 0xC0)) << name << " " << c;
        }
    }
}

// Every column of a Data Log list shows its title and its widest cell whole, and is never
// narrower than its table width.
void ExpectListReadsWhole(const QTableView& list, DataLogKind kind)
{
    const QAbstractItemModel* model = list.model();
    // With no rows, the widest-cell check would measure only an empty string and prove nothing.
    ASSERT_GT(model->rowCount(), 0);
    const QFontMetrics metrics(list.font());
    const int margins = CellMargins(list) + 1;  // and the grid line
    for (int c = 0; c < model->columnCount(); ++c) {
        SCOPED_TRACE(model->headerData(c, Qt::Horizontal).toString().toStdString());
        ExpectTitleFits(*list.horizontalHeader(), c);
        const int section = list.horizontalHeader()->sectionSize(c);
        // c indexes DataLogColumnsOf(kind) directly, so the list's columns must stand in that
        // table's order.
        EXPECT_GE(section, DataLogColumnsOf(kind)[static_cast<size_t>(c)].width);
        // `widest` starts empty, so the first text with any advance replaces it; among equal
        // widths the earlier row is kept.
        QString widest;
        for (int r = 0; r < model->rowCount(); ++r)
            if (const QString text = model->index(r, c).data().toString();
                metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
                widest = text;
        EXPECT_LE(metrics.horizontalAdvance(widest) + margins, section) << widest.toStdString();
    }
}

TEST_P(ColumnFitTest, DataLogListsReadWholeAtEveryFontSizeAndAfterAReset)
{
    CDataLogDlg* page = DataLog();
    ASSERT_NE(page, nullptr);
    // Both log level combos go to index 1 before logging starts, so the lists fill at that level
    // for the three ticks.
    page->findChild<QComboBox*>("m_cbCpuLogLevel")->setCurrentIndex(1);
    page->findChild<QComboBox*>("m_cbMemLogLevel")->setCurrentIndex(1);
    page->findChild<QPushButton*>("m_btnStartStop")->click();
    for (int i = 0; i < 3; ++i) {
        machine->AdvanceMicroseconds(kSecond);
        page->OnTimer();
    }
    std::vector<std::pair<QTableView*, DataLogKind>> lists = {
        {page->findChild<QTableView*>("m_lstCpu"), DataLogKind::Cpu},
        {page->findChild<QTableView*>("m_lstMem"), DataLogKind::Mem},
    };
    // The graphics list is measured only on a page that has one.
    if (page->HasGraphics())
        lists.push_back({page->findChild<QTableView*>("m_lstGfx"), DataLogKind::Gfx});
    for (int size : {12, 14, 16, 18}) {
        SCOPED_TRACE(size);
        for (const auto& [list, kind] : lists) {
            // Each list's own font gets the pixel size, and the columns must refit to it before
            // the check.
            QFont font = list->font();
            font.setPixelSize(size);
            list->setFont(font);
            ExpectListReadsWhole(*list, kind);
        }
    }
    // Every section is squeezed to 20 pixels, so the check that follows passes only if Reset All
    // Columns widens them again.
    for (const auto& [list, kind] : lists)
        for (int c = 0; c < list->model()->columnCount(); ++c)
            list->horizontalHeader()->resizeSection(c, 20);
    // The action is found by its object name inside the View button's menu, not by its shown text.
    page->findChild<QPushButton*>("m_btnView")->menu()->findChild<QAction*>("actResetAllColumns")->trigger();
    for (const auto& [list, kind] : lists)
        ExpectListReadsWhole(*list, kind);
}

// "server" runs on the fixture's own setup; "desktop-gfx" starts a profile with graphics, so the
// GFX columns and list are measured too.
INSTANTIATE_TEST_SUITE_P(Profiles, ColumnFitTest, ::testing::Values("server", "desktop-gfx"));

TEST_F(WidgetFixture, TheMemorySheetsCoreTreesShowTheirItemsWhole)
{
    // The two trailing callables are left empty; this check opens no prompt and no folder chooser.
    CMemConfigSheetDlg sheet(Config(), &TheSystem(), {}, {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // The cores page is shown and events are processed so the trees have their real viewport
    // widths before measuring.
    sheet.Tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    for (const char* name : {"treeMemCores", "treePmemCores"}) {
        auto* tree = sheet.Tabs()->widget(1)->findChild<COptionsTreeCtrl*>(name);
        ASSERT_NE(tree, nullptr) << name;
        QTreeWidgetItem* all = tree->topLevelItem(0);
        ASSERT_EQ(all->text(0), kAllCoresItemText);
        // The item's own room (glyph, text and margins) from its indent on.
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.widget = tree;
        const QModelIndex at = tree->model()->index(0, 0);
        // The item rect's left edge adds the indent, so `needed` is where the item's content ends
        // in viewport coordinates.
        const int needed = tree->visualItemRect(all).left() + tree->itemDelegate()->sizeHint(option, at).width();
        EXPECT_LE(needed, tree->viewport()->width()) << name;
    }
}

}  // namespace
