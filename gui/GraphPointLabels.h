#pragma once
#include <QStringList>
#include <qcustomplot.h>

#include <array>

#include "gui/model/GraphChartStyle.h"

class GraphChartModel;

// Draws each visible point's value with one decimal above it, in its series' colour. Only the
// points inside the visible x range are drawn, so the cost follows the view, not the history.
class CGraphPointLabels : public QCPLayerable {
public:
    CGraphPointLabels(QCustomPlot* plot, const GraphChartModel& model, std::array<QCPGraph*, kGraphSeriesCount> series);

    const QStringList& DrawnLabels() const { return m_drawn; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

private:
    const GraphChartModel& m_model;
    std::array<QCPGraph*, kGraphSeriesCount> m_series;
    QStringList m_drawn;
};
