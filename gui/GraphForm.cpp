/*
 * Shows one socket's chart: a QCustomPlot whose series are tied to a GraphChartModel fed by the
 * socket's processor and memory samples. InitChart must succeed before anything draws; until then
 * m_plot and m_readings are empty, and most calls check for them and skip their work. AddPoints
 * combines the latest readings with the hottest DIMM temperature into one tick. That tick is
 * appended to the model and the series, the value axes widen if needed, and a replot is queued.
 * Wheel and left-drag on the plot zoom and scroll the model's visible x window, which ApplyXRange
 * copies to the axis.
 */
#include "gui/GraphForm.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

#include "gui/Colors.h"
#include "gui/GraphPointLabels.h"
#include "gui/GraphSeries.h"
#include "gui/model/GraphChartValues.h"
#include "hw/SocketSampling.h"
#include "hw/System.h"

namespace {
// One wheel notch (120 units) shows this share of the width.
constexpr double kWheelZoomStep = 0.8;

QFont TitleFont()
{
    // A pixel size rather than a point size keeps the title's height fixed in screen pixels.
    QFont font(kGraphTitleFont);
    font.setPixelSize(kGraphTitlePixelHeight);
    font.setWeight(QFont::Normal);
    return font;
}

void StyleAxis(QCPAxis* axis)
{
    const QColor line = ColorFromArgb(kGraphAxisColour);
    axis->setBasePen(QPen(line));
    axis->setTickPen(QPen(line));
    axis->setSubTickPen(QPen(line));
    axis->setTickLabelColor(ColorFromArgb(kGraphTextColour));
    axis->setLabelColor(ColorFromArgb(kGraphTextColour));
    axis->grid()->setPen(QPen(ColorFromArgb(kGraphGridColour)));
    axis->grid()->setSubGridVisible(false);
}
}  // namespace

CGraphForm::CGraphForm(System& system, QWidget* parent) : QWidget(parent), m_system(system) {}

CGraphForm::~CGraphForm() = default;

bool CGraphForm::InitChart(unsigned socket)
{
    // Fails without side effects when the socket is out of range or lacks either sampler, so the
    // caller can simply delete the form.
    if (socket >= m_system.GetSocketCount() || !m_system.GetCPUSampler(socket) || !m_system.GetMEMSampler(socket))
        return false;
    m_socket = socket;
    // The readings are made first but stored last, so m_readings is set only once the chart is
    // complete.
    auto readings = MakeSocketReadings(m_system, socket);

    m_plot = new QCustomPlot(this);
    m_plot->setObjectName("m_pChart");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot);
    SetupDiagram();
    m_plot->installEventFilter(this);
    m_readings = std::move(readings);
    return true;
}

void CGraphForm::SetupDiagram()
{
    QCustomPlot& plot = *m_plot;
    plot.setBackground(ColorFromArgb(kGraphBackgroundColour));
    plot.setNoAntialiasingOnDrag(true);
    plot.setPlottingHint(QCP::phCacheLabels, true);
    // Before every replot, the line-drawing mode is chosen from how many points are visible.
    connect(&plot, &QCustomPlot::beforeReplot, this, &CGraphForm::ChooseLineDrawing);

    for (int i = 0; i < kGraphSeriesCount; ++i) {
        const GraphSeriesStyle& style = GraphSeriesStyles[static_cast<size_t>(i)];
        QCPAxis* valueAxis = style.axis == GraphAxis::Secondary ? plot.yAxis2 : plot.yAxis;
        // Each series is given the shared model and its own index, and goes on the value axis its
        // style names.
        auto* graph = new CGraphSeries(plot.xAxis, valueAxis, m_model, i);
        graph->setName(style.name);
        graph->setPen(QPen(ColorFromArgb(style.colour), kGraphLineWidth));
        graph->setAdaptiveSampling(true);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
        m_series[static_cast<size_t>(i)] = graph;
    }

    for (QCPAxis* axis : {plot.xAxis, plot.yAxis, plot.yAxis2})
        StyleAxis(axis);
    plot.axisRect()->setBackground(ColorFromArgb(kGraphBackgroundColour));

    plot.yAxis2->setVisible(true);
    plot.yAxis2->setLabel(kGraphSecondaryAxis.title);
    plot.yAxis2->setRange(0, kGraphSecondaryAxis.maxValue);
    plot.yAxis->setLabel(kGraphPrimaryAxis.title);
    plot.yAxis->setRange(0, kGraphPrimaryAxis.maxValue);
    plot.yAxis->setNumberFormat("f");
    plot.yAxis->setNumberPrecision(kGraphPrimaryAxis.decimalPlaces);
    plot.xAxis->setLabel(kGraphArgumentAxisTitle);
    ApplyXRange();

    // Legend below the diagram, centred, entries left to right.
    auto* legend = plot.legend;
    legend->setVisible(true);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // With columns filled first, wrapping at the series count puts every entry in one row.
    legend->setWrap(kGraphSeriesCount);
    legend->setBrush(ColorFromArgb(kGraphBackgroundColour));
    legend->setBorderPen(QPen(ColorFromArgb(kGraphLegendBorderColour)));
    legend->setTextColor(ColorFromArgb(kGraphTextColour));
    auto* below = new QCPLayoutGrid;
    plot.plotLayout()->addElement(1, 0, below);
    // A tiny stretch factor keeps the legend row near its minimum height and leaves the rest to
    // the axis rect.
    plot.plotLayout()->setRowStretchFactor(1, 0.001);
    below->setMargins(QMargins(0, 0, 0, 0));
    // The legend is moved out of the axis rect's inset layout into the row below the diagram.
    plot.axisRect()->insetLayout()->take(legend);
    below->addElement(0, 0, legend);
    below->setColumnStretchFactor(0, 1);

    // The title, at the bottom right.
    auto* title = new QCPTextElement(&plot, kGraphTitle, TitleFont());
    title->setObjectName("title");
    title->setTextColor(ColorFromArgb(kGraphTitleColour));
    title->setTextFlags(Qt::AlignRight | Qt::AlignVCenter);
    plot.plotLayout()->addElement(2, 0, title);
    plot.plotLayout()->setRowStretchFactor(2, 0.001);

    // The labels start hidden; the page applies its Show Labels box after the forms exist.
    m_labels = new CGraphPointLabels(&plot, m_model, m_series);
    m_labels->setVisible(false);
}

void CGraphForm::SampleCpu()
{
    if (m_readings)
        SampleSocketProcessor(m_system, m_socket, *m_readings);
}

void CGraphForm::SampleMem()
{
    if (m_readings)
        SampleSocketMemory(m_system, m_socket, *m_readings);
}

void CGraphForm::AddPoints()
{
    if (m_readings)
        AddTick(GraphTickFromReadings(*m_readings, HottestDimmTemperature(*m_system.GetMEMSampler(m_socket))));
}

void CGraphForm::AddTick(const GraphTickValues& tick)
{
    if (!m_plot)
        return;
    // When the model reports this tick as clearing its points, the series are emptied to match
    // instead of being appended to.
    if (m_model.AddPoints(tick) == GraphChartModel::TickResult::Cleared) {
        for (QCPGraph* graph : m_series)
            graph->data()->clear();
    } else {
        // The new point's x is its model index, one less than the count after adding it; the third
        // point goes at x = 2.
        const size_t x = m_model.PointCount() - 1;
        std::array<double, kGraphSeriesCount> values{};
        for (int s = 0; s < kGraphSeriesCount; ++s) {
            values[static_cast<size_t>(s)] = m_model.Value(s, x);
            m_series[static_cast<size_t>(s)]->addData(static_cast<double>(x), values[static_cast<size_t>(s)]);
        }
        GrowValueAxes(values);
    }
    ApplyXRange();
    // A queued replot merges several ticks in one event-loop pass into a single redraw.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// The value axes start at their maxima and grow when a point needs more room; the check is per
// point, so it costs the same whatever the history.
void CGraphForm::GrowValueAxes(const std::array<double, kGraphSeriesCount>& values)
{
    for (int s = 0; s < kGraphSeriesCount; ++s) {
        QCPAxis* axis = m_series[static_cast<size_t>(s)]->valueAxis();
        const double v = values[static_cast<size_t>(s)];
        // The axis gets 5% headroom: a value of 200 above an upper bound of 150 sets the upper
        // bound to 210.
        if (v > axis->range().upper)
            axis->setRangeUpper(v * 1.05);
        // Lower bounds start at 0 and only widen, so only a negative value gets here; -20 sets the
        // lower bound to -21.
        if (v < axis->range().lower)
            axis->setRangeLower(v * 1.05);
    }
}

void CGraphForm::ResetData()
{
    m_model.ResetData();
    if (!m_plot)
        return;
    for (QCPGraph* graph : m_series)
        graph->data()->clear();
    // The axes return to their starting ranges, since GrowValueAxes only ever widens them.
    m_plot->yAxis->setRange(0, kGraphPrimaryAxis.maxValue);
    m_plot->yAxis2->setRange(0, kGraphSecondaryAxis.maxValue);
    ApplyXRange();
    m_plot->replot();
}

void CGraphForm::SetLabelsVisible(bool on)
{
    if (!m_plot)
        return;
    m_labels->setVisible(on);
    m_plot->replot();
}

void CGraphForm::SetMarkersVisible(bool on)
{
    if (!m_plot)
        return;
    for (QCPGraph* graph : m_series)
        graph->setScatterStyle(on ? QCPScatterStyle(QCPScatterStyle::ssCircle, kGraphMarkerSize)
                                  : QCPScatterStyle(QCPScatterStyle::ssNone));
    m_plot->replot();
}

QStringList CGraphForm::DrawnLabels() const
{
    return m_labels && m_labels->visible() ? m_labels->DrawnLabels() : QStringList();
}

// A wide pen's polyline with many points per pixel column is stroked and filled as one
// self-overlapping path, which costs far more than its pixels (seconds for a zoomed-out long
// history). Separate segments cost what they cover; their joins only show while points are
// pixels apart, so the polyline stays for sparse views.
void CGraphForm::ChooseLineDrawing()
{
    const auto [first, last] = m_model.VisiblePoints();
    // The hint is on when visible points outnumber the axis rect's pixel columns: 5000 points over
    // 800 pixels turn it on, and 300 leave it off.
    m_plot->setPlottingHint(QCP::phFastPolylines, last - first > static_cast<size_t>(m_plot->axisRect()->width()));
}

void CGraphForm::ApplyXRange() { m_plot->xAxis->setRange(m_model.VisibleMin(), m_model.VisibleMax()); }

bool CGraphForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_plot)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // angleDelta gives 120 units per usual notch, so finer wheels and touchpads produce
        // fractional notch counts.
        const double notches = wheel->angleDelta().y() / 120.0;
        if (notches != 0) {
            // Zooms about the x value under the cursor: one positive notch passes 0.8, and one
            // negative notch passes 1.25, which is 0.8 to the power -1.
            m_model.ZoomAt(m_plot->xAxis->pixelToCoord(wheel->position().x()), std::pow(kWheelZoomStep, notches));
            ApplyXRange();
            m_plot->replot();
        }
        // The wheel event is consumed even without vertical movement, so the plot itself never
        // receives it.
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_dragging = true;
        m_dragFrom = mouse->position().toPoint();
        return true;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_dragging)
            break;
        const QPoint at = mouse->position().toPoint();
        // The drag is measured in x units at both ends, so moving the mouse right passes a
        // negative amount.
        m_model.ScrollBy(m_plot->xAxis->pixelToCoord(m_dragFrom.x()) - m_plot->xAxis->pixelToCoord(at.x()));
        // Measuring from the last move rather than from the press keeps each scroll step
        // incremental.
        m_dragFrom = at;
        ApplyXRange();
        m_plot->replot();
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The release is not consumed, so the plot still receives it.
        m_dragging = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
