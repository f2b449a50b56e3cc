/*
 * Paints the value label of each visible point on the plot's overlay layer, clipped to the axis
 * rect. Each paint clears and refills the list of texts it drew, so DrawnLabels holds only the
 * latest painting. Values and texts come from the model, and pixel positions from each series' own
 * axes.
 */
#include "gui/GraphPointLabels.h"

#include <algorithm>

#include "gui/model/GraphChartModel.h"

namespace {
constexpr int kLabelColumnPixels = 2;
constexpr int kLabelLift = 6;         // pixels between the point and its text
}  // namespace

CGraphPointLabels::CGraphPointLabels(QCustomPlot* plot, const GraphChartModel& model,
                                     std::array<QCPGraph*, kGraphSeriesCount> series)
    : QCPLayerable(plot, "overlay"), m_model(model), m_series(series)
{
}

void CGraphPointLabels::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, true, QCP::aeOther);
}

// Labels are clipped to the area inside the axes, so none spill into the tick labels or margins.
QRect CGraphPointLabels::clipRect() const { return mParentPlot->axisRect()->rect(); }

void CGraphPointLabels::draw(QCPPainter* painter)
{
    m_drawn.clear();
    const auto [first, last] = m_model.VisiblePoints();
    if (first >= last)
        return;
    // Every visible point is labelled, at most one per kLabelColumnPixels though: a view zoomed
    // out over a long history would otherwise draw millions of texts.
    const size_t columns = static_cast<size_t>(std::max(1, mParentPlot->axisRect()->width() / kLabelColumnPixels));
    // The step is rounded up so the drawn count stays within the column count. For example, 1000
    // visible points over 200 columns give step 5 and 200 labels, while 1001 points give step 6
    // and 167 labels.
    const size_t step = std::max<size_t>(1, (last - first + columns - 1) / columns);
    painter->setFont(mParentPlot->font());
    const QFontMetrics metrics(painter->font());
    for (int s = 0; s < kGraphSeriesCount; ++s) {
        const QCPGraph* graph = m_series[static_cast<size_t>(s)];
        // A hidden series gets no labels and adds nothing to the drawn list.
        if (!graph->visible())
            continue;
        painter->setPen(graph->pen().color());
        for (size_t i = first; i < last; i += step) {
            const QString text = QString::fromStdString(m_model.LabelText(s, i));
            const QPointF at = graph->coordsToPixels(static_cast<double>(i), m_model.Value(s, i));
            const int width = metrics.horizontalAdvance(text);
            // The text is centred on the point horizontally, with its baseline kLabelLift pixels
            // above it.
            painter->drawText(QPointF(at.x() - width / 2.0, at.y() - kLabelLift), text);
            m_drawn << text;
        }
    }
}
