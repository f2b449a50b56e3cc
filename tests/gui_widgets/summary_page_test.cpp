/*
 * Checks the Summary page. The page shows hardware facts in a two-column tree, with one expanded
 * group per processor, per memory set and one for the PCH. Each refresh rewrites the values in
 * place rather than adding rows. The page is also the main window's first tab.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTreeWidget>

#include "gui/HWInfoDlg.h"
#include "gui/KLFDlg.h"
#include "WidgetFixture.h"

namespace {

QStringList TopLevelCaptions(const QTreeWidget& tree)
{
    QStringList captions;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        captions << tree.topLevelItem(i)->text(0);
    return captions;
}

// Returns every value found under the matching group and label. A refresh that duplicated a row
// would therefore return two values and fail the single-value comparisons.
QStringList ValuesOf(const QTreeWidget& tree, const QString& group, const QString& label)
{
    QStringList values;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* g = tree.topLevelItem(i);
        if (g->text(0) != group)
            continue;
        for (int r = 0; r < g->childCount(); ++r)
            if (g->child(r)->text(0) == label)
                values << g->child(r)->text(1);
    }
    return values;
}

class SummaryPageTest : public WidgetFixture {};

TEST_F(SummaryPageTest, ShowsExpandedGroupsWithTheirRowsAndRefreshesWithoutDuplicates)
{
    CHWInfoDlg page(&TheSystem());
    const QTreeWidget& tree = *page.Report();
    ASSERT_EQ(tree.columnCount(), 2);
    EXPECT_EQ(tree.headerItem()->text(0), "System Infomation");
    EXPECT_EQ(tree.headerItem()->text(1), "");
    const QStringList groups{"CPU 0", "Memory 0", "CPU 1", "Memory 1", "PCH"};
    EXPECT_EQ(TopLevelCaptions(tree), groups);
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        EXPECT_TRUE(tree.topLevelItem(i)->isExpanded());
        EXPECT_GT(tree.topLevelItem(i)->childCount(), 0);
    }
    EXPECT_EQ(ValuesOf(tree, "CPU 0", "Power Limit (PL1)"), QStringList{"205 W"});
    // The row count before the refresh; after two refreshes it must be unchanged.
    const int rowsBefore = tree.topLevelItem(0)->childCount();

    ASSERT_TRUE(TheSystem().GetCPUSampler(0)->GetCPU()->WritePL1(150));
    // Two refreshes in a row: the second must not add rows on top of the first.
    page.RefreshInfo();
    page.RefreshInfo();
    EXPECT_EQ(TopLevelCaptions(tree), groups);
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), rowsBefore);
    EXPECT_EQ(ValuesOf(tree, "CPU 0", "Power Limit (PL1)"), QStringList{"150 W"});
    // The write went to socket 0 only, so CPU 1 still reads the profile's 205 W.
    EXPECT_EQ(ValuesOf(tree, "CPU 1", "Power Limit (PL1)"), QStringList{"205 W"});

    // A released key refreshes the page as well.
    ASSERT_TRUE(TheSystem().GetCPUSampler(0)->GetCPU()->WritePL1(140));
    // A key release of any key refreshes the page; F5 is used here.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(&page, &release);
    EXPECT_EQ(ValuesOf(tree, "CPU 0", "Power Limit (PL1)"), QStringList{"140 W"});
}

TEST_F(SummaryPageTest, IsTheMainWindowsFirstTab)
{
    CKLFDlg window(TheSystem(), Config());
    auto* tabs = window.findChild<QTabWidget*>("m_tabCtrl");
    ASSERT_NE(tabs, nullptr);
    auto* page = qobject_cast<CHWInfoDlg*>(tabs->widget(CKLFDlg::kPageSummary));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(tabs->tabText(CKLFDlg::kPageSummary), "Summary");
    // The page is filled on request; after the refresh it holds all 5 groups.
    window.RefreshSummary();
    EXPECT_EQ(page->Report()->topLevelItemCount(), 5);
}

}  // namespace
