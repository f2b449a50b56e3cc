/*
 * Tests the monitor dialog as a whole on the simulated server: the timer and interval controls,
 * the View menu's expand, collapse and font-size commands, how the thread grid is sized at each
 * text size, the path a tick takes to the views, and how the bar delegate paints. Each test builds
 * a 1000 by 600 CMonitorDlg and reaches its widgets by object name; View commands are found by
 * their menu text. Ticks are made by calling OnTimer directly after moving the simulated clock
 * forward, so the real timer's firing does not matter.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <memory>

#include "gui/Colors.h"
#include "gui/MonitorBarDelegate.h"
#include "gui/MonitorDlg.h"
#include "gui/MonitorGridModel.h"
#include "platform/sim/ProcessorDynamics.h"
#include "support/StartedSystemFixture.h"

namespace {

// A report's text height is its line height: the largest font whose lines are no taller.
void ExpectTextHeight(const QFont& font, int height)
{
    // The line height fits within the target height.
    EXPECT_LE(QFontMetrics(font).height(), height);
    QFont bigger = font;
    // One pixel more and the line no longer fits, so the font is the largest that fits.
    bigger.setPixelSize(font.pixelSize() + 1);
    EXPECT_GT(QFontMetrics(bigger).height(), height);
}

class MonitorDlgTest : public StartedSystemFixture {
protected:
    std::unique_ptr<CMonitorDlg> dlg;

    void SetUp() override
    {
        StartSystem("server");
        dlg = std::make_unique<CMonitorDlg>(TheSystem());
        dlg->resize(1000, 600);
    }
    void TearDown() override
    {
        dlg.reset();
        StartedSystemFixture::TearDown();
    }
    template <typename W>
    W* Child(const char* name) const
    {
        W* w = dlg->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Searches the View button's menu by text; if nothing matches it records a failure and returns
    // null.
    QAction* ViewAction(const QString& text) const
    {
        for (QAction* action : Child<QToolButton>("m_btnView")->menu()->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
};

TEST_F(MonitorDlgTest, StartsRunningAndStartStopTogglesTextAndTimer)
{
    auto* button = Child<QPushButton>("m_btnStartStop");
    auto* interval = Child<QComboBox>("m_cbInterval");
    // Fourteen intervals, from 5000 down to 100 ms; index 4 is the starting 1000 ms.
    ASSERT_EQ(interval->count(), 14);
    EXPECT_EQ(interval->itemText(0), "5000");
    EXPECT_EQ(interval->itemText(13), "100");
    EXPECT_EQ(interval->currentIndex(), 4);
    EXPECT_EQ(button->text(), "Stop &Monitor");
    // The monitor is already running when the dialog opens.
    EXPECT_TRUE(dlg->Timer().isActive());
    EXPECT_EQ(dlg->Timer().interval(), 1000);

    // Running: a new interval takes effect at once.
    interval->setCurrentIndex(13);
    EXPECT_EQ(dlg->Timer().interval(), 100);

    button->click();
    EXPECT_EQ(button->text(), "Start &Monitor");
    EXPECT_FALSE(dlg->Timer().isActive());
    // Stopped: the choice waits for the next start.
    interval->setCurrentIndex(0);
    // While stopped, choosing an interval does not start the timer.
    EXPECT_FALSE(dlg->Timer().isActive());
    button->click();
    EXPECT_EQ(button->text(), "Stop &Monitor");
    EXPECT_TRUE(dlg->Timer().isActive());
    // The next start uses the interval chosen while stopped.
    EXPECT_EQ(dlg->Timer().interval(), 5000);
}

TEST_F(MonitorDlgTest, ViewMenuExpandsCollapsesAndStepsTheFont)
{
    auto* cpu = Child<QTreeView>("m_wndCpuReport");
    auto* mem = Child<QTreeView>("m_wndMemReport");
    const QModelIndex socket0 = cpu->model()->index(0, 0);
    EXPECT_FALSE(cpu->isExpanded(socket0));  // two sockets open collapsed

    ViewAction("&Expand All")->trigger();
    EXPECT_TRUE(cpu->isExpanded(socket0));
    // Expanding in the view also sets the page row's expanded flag.
    EXPECT_TRUE(dlg->Page().CpuTree()[0].expanded);
    ViewAction("&Collapse All")->trigger();
    EXPECT_FALSE(cpu->isExpanded(socket0));
    EXPECT_FALSE(mem->isExpanded(mem->model()->index(0, 0)));

    // Opening a group in the view opens its row, so the next tick writes its children.
    cpu->expand(socket0);
    EXPECT_TRUE(dlg->Page().CpuTree()[0].expanded);

    ExpectTextHeight(cpu->font(), 14);
    for (int i = 0; i < 3; ++i)
        ViewAction("&Bigger Font")->trigger();
    // Steps are 2 pixels and the range is 12 to 18: three steps up from 14 stop at 18, and four
    // steps down from 18 stop at 12.
    ExpectTextHeight(cpu->font(), 18);
    // The thread grid follows the same font steps as the trees.
    ExpectTextHeight(Child<QTableView>("m_wndThreadReport")->font(), 18);
    for (int i = 0; i < 4; ++i)
        ViewAction("&Smaller Font")->trigger();
    ExpectTextHeight(mem->font(), 12);
}

TEST_F(MonitorDlgTest, TheGridReadsWholeAtEveryTextSize)
{
    auto* grid = Child<QTableView>("m_wndThreadReport");
    auto* model = qobject_cast<MonitorGridModel*>(grid->model());
    ASSERT_NE(model, nullptr);
    dlg->show();
    for (int i = 0; i < 3; ++i)
        ViewAction("&Smaller Font")->trigger();
    for (int size : {12, 14, 16, 18}) {
        SCOPED_TRACE(size);
        if (size > 12)
            ViewAction("&Bigger Font")->trigger();
        QApplication::processEvents();
        const QFont font = grid->font();
        ExpectTextHeight(font, size);
        EXPECT_EQ(grid->horizontalHeader()->font(), font);
        const QFontMetrics metrics(font);
        const auto& columns = model->Columns();
        for (size_t c = 0; c < columns.size(); ++c) {
            const int width = grid->columnWidth(static_cast<int>(c));
            // A column is never narrower than its declared width and always fits its title.
            EXPECT_GE(width, columns[c].width) << columns[c].title;
            EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(columns[c].title)), width) << columns[c].title;
            if (c > 0) {  // the widest caption and its margins
                // It also fits the widest bar caption, the one at value 100, with 4 pixels of
                // margin.
                EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(MonitorBarCaption(100, columns[c].item))) + 4,
                          width)
                    << columns[c].title;
            }
        }
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString name = model->index(r, 0).data().toString();
            // The name column is wide enough, after 6 pixels of padding, that no thread name is
            // elided.
            EXPECT_EQ(metrics.elidedText(name, Qt::ElideRight, grid->columnWidth(0) - 6), name);
            // Each row has room for the caption's drop below the bar plus one line of text.
            EXPECT_GE(grid->rowHeight(r), kMonitorCaptionDrop + metrics.height());
        }
        // Every row of the two sockets shows without scrolling down.
        EXPECT_GE(grid->viewport()->height(), model->rowCount() * grid->rowHeight(0));
    }
}

TEST_F(MonitorDlgTest, ATickOnTheLoadedServerReachesTheViews)
{
    auto* cpu = Child<QTreeView>("m_wndCpuReport");
    auto* grid = Child<QTableView>("m_wndThreadReport");
    // The first tick sets the baseline before socket 1 is loaded.
    dlg->OnTimer();
    for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
        if (machine->Processor(lp).socket == 1)
            platform::sim::SetActivity(*machine, lp, 1.0);
    machine->AdvanceMicroseconds(1'000'000);
    QSignalSpy spy(grid->model(), &QAbstractItemModel::dataChanged);
    dlg->OnTimer();
    // The load shows in the grid as at least one changed cell.
    EXPECT_GT(spy.count(), 0);
    const int utilisation = MonitorColumnIndex(kMonitorCpuColumns, 3);
    EXPECT_EQ(cpu->model()->index(1, utilisation).data().toString(), "100.00 %");
    // Clear T-Log is a command on the running page; it must not disturb the views.
    Child<QPushButton>("m_btnClearTLog")->click();
    machine->AdvanceMicroseconds(1'000'000);
    dlg->OnTimer();
    EXPECT_EQ(cpu->model()->index(1, utilisation).data().toString(), "100.00 %");
}

TEST_F(MonitorDlgTest, AProgressCellDrawsItsBarInTheConvertedColour)
{
    auto* grid = Child<QTableView>("m_wndThreadReport");
    auto* model = qobject_cast<MonitorGridModel*>(grid->model());
    ASSERT_NE(model, nullptr);
    MonitorGridRow& row = dlg->Page().Grid()[0];
    row.cores[0].value = 50;
    // With no caption, no text is painted over the bar and the sampled pixels are bar or
    // background only.
    row.cores[0].caption.clear();
    const uint32_t colorref = row.cores[0].color;
    // Stored as 0x00BBGGRR, so red 0x60, green 0xDD and blue 0x49 once converted.
    ASSERT_EQ(colorref, 0x49DD60u);  // 0x00BBGGRR

    QImage image(40, 22, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 40, 22);
    MonitorBarDelegate delegate;
    // Paints the cell on its own through the delegate, without a view, so the pixels can be
    // checked exactly.
    delegate.paint(&painter, option, model->index(0, MonitorColumnIndex(model->Columns(), 2)));
    painter.end();

    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(0x60, 0xDD, 0x49));
    EXPECT_EQ(QColor(image.pixel(5, 5)), ColorFromColorref(colorref));
    // Value 50 fills half of the 40-pixel width, so x = 25 lies past the bar's end at 20.
    EXPECT_EQ(QColor(image.pixel(25, 5)), QColor(Qt::white));  // half the width
    EXPECT_EQ(QColor(image.pixel(5, 15)), QColor(Qt::white));  // bar height 10
}

}  // namespace
