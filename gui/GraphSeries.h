#pragma once
#include <cstddef>
#include <qcustomplot.h>

class GraphChartModel;

// One series of the Graph chart. Where many points share a pixel column, QCPGraph's adaptive
// sampling draws each column as its lowest and highest value; this series takes those from the
// model's block extremes instead of reading every point, so a zoomed-out drawing costs what the
// pixels need, not what the history holds. The line it draws is the same.
class CGraphSeries : public QCPGraph {
public:
    CGraphSeries(QCPAxis* keyAxis, QCPAxis* valueAxis, const GraphChartModel& model, int series);

    // The points and blocks the last line drawing looked at.
    size_t LastValuesRead() const { return m_valuesRead; }

protected:
    void getOptimizedLineData(QVector<QCPGraphData>* lineData, const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const override;

private:
    // The plotted points are the model's: x = index, in order, the same count.
    bool HoldsTheModelsPoints(const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const;

    const GraphChartModel& m_model;
    int m_series;
    mutable size_t m_valuesRead = 0;
};
