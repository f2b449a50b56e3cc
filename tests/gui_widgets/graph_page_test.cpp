/*
 * Tests the Graph page on the fixture's simulated machine: one CGraphForm per socket, each with a
 * QCustomPlot whose kGraphSeriesCount series read a GraphChartModel. Open builds the page with a
 * pause callback that only records the requested delays, so priming waits for nothing. Ticks moves
 * the simulated clock on by half a second before each OnTimer call, so the readings follow the
 * loads set with SetActivity. Tests check the forms' data, axes, legend, drawn labels and rendered
 * pixels, and drive zooming and dragging with real wheel and mouse events.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <qcustomplot.h>
#include <vector>

#include "gui/Colors.h"
#include "gui/GraphDlg.h"
#include "gui/GraphForm.h"
#include "gui/GraphSeries.h"
#include "gui/SocketTabBar.h"
#include "platform/sim/ProcessorDynamics.h"
#include "WidgetFixture.h"

namespace {

class GraphPageTest : public WidgetFixture {
protected:
    // Each delay, in milliseconds, that the page asks its pause callback for, in order.
    std::vector<int> pauses;
    std::unique_ptr<CGraphDlg> page;

    void Open()
    {
        // The third argument takes the place of a real sleep: it records the requested
        // milliseconds and returns at once.
        page = std::make_unique<CGraphDlg>(TheSystem(), nullptr, [this](int ms) { pauses.push_back(ms); });
        // A fixed size gives the axis rect a known geometry for the pixel, wheel and drag checks.
        page->resize(1000, 600);
        page->show();
        // Lets show and layout finish before tests read geometry or render.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The page is destroyed first, before anything WidgetFixture::TearDown releases.
        page.reset();
        WidgetFixture::TearDown();
    }
    void SetSocketActivity(int socket, double busy)
    {
        // Sets the activity of every logical processor on that socket and leaves the other sockets
        // untouched.
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            if (machine->Processor(lp).socket == socket)
                platform::sim::SetActivity(*machine, lp, busy);
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            // 500'000 µs is 500 ms, the page's default interval, so each OnTimer sees one
            // interval's worth of activity.
            machine->AdvanceMicroseconds(500'000);
            page->OnTimer();
        }
    }
    // The newest point's value. It returns -1 after a recorded failure when the series is empty.
    double Last(const CGraphForm& form, int series) const
    {
        const auto data = form.Series(series)->data();
        EXPECT_FALSE(data->isEmpty());
        return data->isEmpty() ? -1 : (data->constEnd() - 1)->value;
    }
};

TEST_F(GraphPageTest, StartsStoppedWithOnePrimedFormPerSocket)
{
    Open();
    ASSERT_EQ(page->Forms().size(), TheSystem().GetSocketCount());
    ASSERT_EQ(page->Forms().size(), 2u);
    EXPECT_FALSE(page->IsRunning());
    EXPECT_EQ(page->findChild<QPushButton*>("m_btnStartGraph")->text(), "Start &Graph");
    EXPECT_EQ(page->findChild<QComboBox*>("m_cbInterval")->currentText(), "500");
    // With two sockets, priming asks for two 200 ms pauses.
    EXPECT_EQ(pauses, (std::vector<int>{200, 200}));
    auto* tabs = page->findChild<CSocketTabBar*>("m_pTabCtrl");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "SKT 0");
    EXPECT_EQ(tabs->tabText(1), "SKT 1");
    EXPECT_EQ(tabs->SelectedColor(0), ColorFromColorref(0xEFAE00));
    EXPECT_EQ(tabs->SelectedColor(1), ColorFromColorref(0x00CD00));
    // Index 16 gives the same colour as index 0.
    EXPECT_EQ(tabs->SelectedColor(16), ColorFromColorref(0xEFAE00)) << "the colours repeat after sixteen";
    for (const CGraphForm* form : page->Forms())
        EXPECT_EQ(form->Model().PointCount(), 0u);

    // Changing the interval while stopped does not start the graph; OnStartStop picks up the new
    // value, giving IntervalMs 100.
    page->findChild<QComboBox*>("m_cbInterval")->setCurrentText("100");
    EXPECT_FALSE(page->IsRunning());
    page->OnStartStop();
    EXPECT_TRUE(page->IsRunning());
    EXPECT_EQ(page->IntervalMs(), 100);
    EXPECT_EQ(page->findChild<QPushButton*>("m_btnStartGraph")->text(), "Stop &Graph");
}

TEST_F(GraphPageTest, TheChartShowsTheEightSeriesWithTheirAxesColoursAndTitle)
{
    Open();
    const CGraphForm& form = *page->Forms()[0];
    QCustomPlot& plot = *form.Plot();
    ASSERT_EQ(plot.graphCount(), kGraphSeriesCount);
    for (int i = 0; i < kGraphSeriesCount; ++i) {
        const GraphSeriesStyle& style = GraphSeriesStyles[static_cast<size_t>(i)];
        SCOPED_TRACE(style.name);
        const QCPGraph* graph = form.Series(i);
        EXPECT_EQ(graph->name(), style.name);
        EXPECT_EQ(graph->pen().color(), ColorFromArgb(SeriesColors[static_cast<size_t>(i)]));
        EXPECT_EQ(graph->pen().width(), 3);
        // Only the CPU frequency series is plotted against the right-hand axis; every other series
        // uses the left one.
        EXPECT_EQ(graph->valueAxis(), i == kSeriesCpuFrequency ? plot.yAxis2 : plot.yAxis);
    }
    // Pins one ARGB conversion against a literal colour rather than only against ColorFromArgb
    // itself.
    EXPECT_EQ(form.Series(0)->pen().color(), QColor(0x1E, 0x90, 0xFF));
    EXPECT_EQ(plot.yAxis->label(), "Power/Temperature");
    EXPECT_EQ(plot.yAxis2->label(), "Frequency");
    EXPECT_TRUE(plot.yAxis2->visible());
    // Both value ranges stop just above a round number: 250.1 and 5000.1.
    EXPECT_EQ(plot.yAxis->range(), QCPRange(0, 250.1));
    EXPECT_EQ(plot.yAxis2->range(), QCPRange(0, 5000.1));
    EXPECT_EQ(plot.xAxis->range(), QCPRange(0, 100));
    EXPECT_TRUE(plot.legend->visible());
    ASSERT_EQ(plot.legend->itemCount(), kGraphSeriesCount);
    EXPECT_TRUE(plot.legend->hasItemWithPlottable(form.Series(kSeriesMemTemperature)));
    // The legend's entries are drawn: the first one's line is in its series' colour.
    const QImage image = plot.toPixmap(1000, 500).toImage();
    const QRect entry = plot.legend->item(0)->outerRect();
    bool coloured = false;
    for (int y = entry.top(); y <= entry.bottom(); ++y)
        for (int x = entry.left(); x <= entry.right(); ++x)
            coloured = coloured || image.pixelColor(x, y) == ColorFromArgb(SeriesColors[0]);
    EXPECT_TRUE(coloured);
    auto* title = plot.findChild<QCPTextElement*>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Use mouse wheel to zoom chart");
    EXPECT_TRUE(title->textFlags() & Qt::AlignRight);
    EXPECT_EQ(title->font().pixelSize(), 16);
}

TEST_F(GraphPageTest, TicksOnTheSimulatedServerGiveTheLoadedSocketsReadings)
{
    Open();
    // Socket 0 fully idle and socket 1 fully busy, so each reading can be compared across the two
    // forms.
    SetSocketActivity(0, 0.0);
    SetSocketActivity(1, 1.0);
    Ticks(3);
    const CGraphForm& idle = *page->Forms()[0];
    const CGraphForm& busy = *page->Forms()[1];
    for (const CGraphForm* form : page->Forms())
        for (int i = 0; i < kGraphSeriesCount; ++i)
            EXPECT_EQ(form->Series(i)->data()->size(), 3) << "every form ticks, whichever tab shows";
    EXPECT_DOUBLE_EQ(Last(busy, kSeriesCpuFrequency), 2500);
    EXPECT_DOUBLE_EQ(Last(busy, kSeriesCpuUsage), 100);
    EXPECT_DOUBLE_EQ(Last(idle, kSeriesCpuUsage), 0);
    EXPECT_GT(Last(busy, kSeriesCpuPower), Last(idle, kSeriesCpuPower));
    EXPECT_GT(Last(busy, kSeriesCpuTemperature), 0);
    for (int i = 0; i < kGraphSeriesCount; ++i)
        EXPECT_DOUBLE_EQ(Last(busy, i), busy.Model().Value(i, 2)) << "the chart draws the model's values";
}

TEST_F(GraphPageTest, LabelsShowOneDecimalAndResetEmptiesEverySeries)
{
    Open();
    // Form 1 is selected so its labels are the ones on screen; the chart is replotted at once
    // before reading them.
    SetSocketActivity(1, 1.0);
    Ticks(2);
    const CGraphForm& form = *page->Forms()[1];
    page->findChild<CSocketTabBar*>("m_pTabCtrl")->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(form.DrawnLabels().isEmpty());
    page->findChild<QCheckBox*>("m_chkShowLabels")->setChecked(true);
    form.Plot()->replot(QCustomPlot::rpImmediateRefresh);
    const QStringList labels = form.DrawnLabels();
    // Two ticks times eight series gives 16 labels. labels[0] is the CPU frequency's first point,
    // so frequency labels come first.
    ASSERT_EQ(labels.size(), 2 * kGraphSeriesCount);
    EXPECT_EQ(labels[0], QString::fromStdString(form.Model().LabelText(kSeriesCpuFrequency, 0)));
    EXPECT_TRUE(labels.contains("2500.0"));
    EXPECT_TRUE(labels.contains("100.0"));
    for (const QString& label : labels)
        EXPECT_TRUE(QRegularExpression("^-?[0-9]+\\.[0-9]$").match(label).hasMatch()) << label.toStdString();

    // The reset empties every form, including the tab not shown, and returns the x range to
    // 0..100. The tick that follows starts again at key 0.
    page->findChild<QAction*>("actResetAllData")->trigger();
    for (const CGraphForm* f : page->Forms()) {
        EXPECT_EQ(f->Model().PointCount(), 0u);
        for (int i = 0; i < kGraphSeriesCount; ++i)
            EXPECT_TRUE(f->Series(i)->data()->isEmpty());
        EXPECT_EQ(f->Plot()->xAxis->range(), QCPRange(0, 100));
    }
    Ticks(1);
    EXPECT_EQ(form.Series(0)->data()->constBegin()->key, 0) << "the next point is at x = 0";
}

TEST_F(GraphPageTest, TheWheelZoomsOnlyXAndADragScrollsWithinTheData)
{
    Open();
    // Two hundred points, twice the default x span, leave room to zoom and scroll back.
    Ticks(200);
    CGraphForm& form = *page->Forms()[0];
    QCustomPlot& plot = *form.Plot();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    const QCPRange values = plot.yAxis->range();
    const QPointF centre = plot.axisRect()->center();
    // Five wheel notches forward, each 120 units of angle delta, must narrow x to between 30 and
    // 100 points.
    QWheelEvent wheel(centre, plot.mapToGlobal(centre), QPoint(), QPoint(0, 5 * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &wheel);
    EXPECT_LT(plot.xAxis->range().size(), 100);
    EXPECT_GE(plot.xAxis->range().size(), 30);
    EXPECT_EQ(plot.yAxis->range(), values) << "the wheel leaves the value axes alone";
    // Once zoomed, the view stops following the newest point.
    EXPECT_FALSE(form.Model().IsAtEnd());

    const QCPRange zoomed = plot.xAxis->range();
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTest::mouseMove(&plot, centre.toPoint() + QPoint(100, 0));
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, centre.toPoint() + QPoint(100, 0));
    EXPECT_LT(plot.xAxis->range().lower, zoomed.lower) << "dragging right shows earlier points";
    EXPECT_NEAR(plot.xAxis->range().size(), zoomed.size(), 1e-9);
    // Twenty drags of 400 px go far past the start of the data, so the view's lower edge must
    // clamp at key 0.
    for (int i = 0; i < 20; ++i) {
        QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTest::mouseMove(&plot, centre.toPoint() + QPoint(400, 0));
        QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, centre.toPoint() + QPoint(400, 0));
    }
    EXPECT_EQ(plot.xAxis->range().lower, 0) << "the view stops at the first point";
}

// Zoomed out over a long history, each series reads block extremes, not every point, and still
// draws exactly the line QCPGraph's own sampling of the same points draws.
TEST_F(GraphPageTest, AZoomedOutLongHistoryIsDrawnFromBlockExtremesAsQCPGraphWouldDrawIt)
{
    Open();
    CGraphForm& form = *page->Forms()[0];
    QCustomPlot& plot = *form.Plot();
    constexpr size_t kPoints = 300'000;
    // Fed straight through AddTick without the timer. Each series gets its own periodic pattern,
    // so zoomed-out columns have real minima and maxima.
    for (size_t i = 0; i < kPoints; ++i) {
        GraphTickValues t;
        t.avgFrequencyHz = 2.5e9 + static_cast<double>(i % 997) * 1e6;
        t.avgUtilisation = static_cast<double>(i % 101);
        t.packagePowerW = 100 + static_cast<double>((i * 7) % 89);
        t.packageTemperature = 40 + static_cast<uint32_t>(i / 5000);
        // Ten high points in every 20000 are narrower than one column, so only a per-column
        // extreme can keep them.
        t.dramPowerW = i % 20000 < 10 ? 60 : 10;  // rare spikes a sampled column must keep
        form.AddTick(t);
    }
    const QPointF centre = plot.axisRect()->center();
    // Two hundred notches backwards zoom out until x covers keys 0 to 299999, the whole history.
    QWheelEvent wheel(centre, plot.mapToGlobal(centre), QPoint(), QPoint(0, -120 * 200), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &wheel);
    ASSERT_EQ(plot.xAxis->range(), QCPRange(0, kPoints - 1)) << "zoomed out fully";
    plot.replot(QCustomPlot::rpImmediateRefresh);
    const QRect area = plot.axisRect()->rect();
    const QImage drawn = plot.toPixmap().toImage().copy(area);
    for (int i = 0; i < kGraphSeriesCount; ++i) {
        const auto* series = dynamic_cast<const CGraphSeries*>(form.Series(i));
        ASSERT_NE(series, nullptr);
        // Reading fewer than half of the 300,000 values proves the series sampled block extremes
        // rather than walking every point.
        EXPECT_LT(series->LastValuesRead(), kPoints / 2) << GraphSeriesStyles[static_cast<size_t>(i)].name;
    }

    // The same points in plain graphs, drawn in the same order with the same pens.
    for (int i = 0; i < kGraphSeriesCount; ++i) {
        QCPGraph* series = form.Series(i);
        // A QCPGraph built on the plot's axes is owned by that plot, so it is never deleted here.
        auto* plain = new QCPGraph(series->keyAxis(), series->valueAxis());
        // Shares the series' data container, so both graphs draw the very same points.
        plain->setData(series->data());
        plain->setPen(series->pen());
        plain->setAdaptiveSampling(true);
        plain->removeFromLegend();
        // Hiding the original leaves only its plain copy, added in the same order, to draw each
        // line.
        series->setVisible(false);
    }
    plot.replot(QCustomPlot::rpImmediateRefresh);
    // Equality of the two images means the block-extreme path draws pixel for pixel what
    // QCPGraph's adaptive sampling draws.
    EXPECT_TRUE(plot.toPixmap().toImage().copy(area) == drawn);
}

// A form whose chart could not be built is never added, so the timer and the priming never
// touch its empty readings.
TEST_F(GraphPageTest, AFormThatFailsToInitialiseIsNotAdded)
{
    Open();
    // A socket index equal to the socket count is past the last socket, so AddForm fails and no
    // form or tab is added.
    EXPECT_FALSE(page->AddForm(TheSystem().GetSocketCount()));
    EXPECT_EQ(page->Forms().size(), 2u);
    EXPECT_EQ(page->findChild<CSocketTabBar*>("m_pTabCtrl")->count(), 2);
    // A tick after the failed add still finds every listed form initialised.
    Ticks(1);
    for (const CGraphForm* form : page->Forms())
        EXPECT_TRUE(form->IsInitialised());
}

}  // namespace
