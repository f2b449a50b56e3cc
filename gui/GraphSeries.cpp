/*
 * Replaces QCPGraph's adaptive line sampling for a series whose plotted data mirror the model, one
 * point per index key. Instead of scanning every point, it asks the model for the low and high of
 * each pixel column. Any case it cannot match falls back to the base class, and m_valuesRead then
 * keeps the count of points in the range.
 */
#include "gui/GraphSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/model/GraphChartModel.h"

CGraphSeries::CGraphSeries(QCPAxis* keyAxis, QCPAxis* valueAxis, const GraphChartModel& model, int series)
    : QCPGraph(keyAxis, valueAxis), m_model(model), m_series(series)
{
}

bool CGraphSeries::HoldsTheModelsPoints(const QCPGraphDataContainer::const_iterator& begin,
                                        const QCPGraphDataContainer::const_iterator& end) const
{
    // The checks are the container size against the model and the two end keys against their
    // offsets. A range passing them is taken as the model's index range.
    const auto offset = static_cast<size_t>(begin - mDataContainer->constBegin());
    const auto count = static_cast<size_t>(end - begin);
    return static_cast<size_t>(mDataContainer->size()) == m_model.PointCount() &&
           begin->key == static_cast<double>(offset) && (end - 1)->key == static_cast<double>(offset + count - 1);
}

// The same points QCPGraph's adaptive sampling yields for dense data, found by stepping from
// pixel column to pixel column: keys are the indexes 0, 1, 2 ..., so a column's last point is
// where its key range ends.
void CGraphSeries::getOptimizedLineData(QVector<QCPGraphData>* lineData,
                                        const QCPGraphDataContainer::const_iterator& begin,
                                        const QCPGraphDataContainer::const_iterator& end) const
{
    const QCPAxis* keyAxis = mKeyAxis.data();
    const auto count = static_cast<size_t>(end - begin);
    m_valuesRead = count;
    // Falls back on a null output, a missing axis, an empty range, sampling switched off, a
    // non-linear key axis, a key axis whose pixels do not grow with the key, or data not laid out
    // as the model's.
    if (!lineData || !keyAxis || !mValueAxis || begin == end || !mAdaptiveSampling ||
        keyAxis->scaleType() != QCPAxis::stLinear || keyAxis->pixelOrientation() != 1 ||
        !HoldsTheModelsPoints(begin, end))
        return QCPGraph::getOptimizedLineData(lineData, begin, end);
    // Sampled only with at least two points per pixel, as QCPGraph decides.
    const double pixelSpan = std::abs(keyAxis->coordToPixel(begin->key) - keyAxis->coordToPixel((end - 1)->key));
    // Below two points per pixel the base class draws every point. The first test keeps the
    // threshold inside int range. For example, a span of 500 pixels needs at least 1002 points.
    if (!(2 * pixelSpan + 2 < static_cast<double>(std::numeric_limits<int>::max())) ||
        count < static_cast<size_t>(2 * pixelSpan + 2))
        return QCPGraph::getOptimizedLineData(lineData, begin, end);

    // Maps a key to the key at the left edge of its pixel column, by truncating its pixel position
    // to an int.
    const auto columnStart = [keyAxis](double key) { return keyAxis->pixelToCoord(int(keyAxis->coordToPixel(key))); };
    const auto first = static_cast<size_t>(begin->key);
    const size_t last = first + count;
    const auto valueAt = [&](size_t index) { return (begin + static_cast<int>(index - first))->value; };

    double start = columnStart(begin->key);
    // epsilon is one pixel's width in key units, so a column covers keys from start up to start +
    // epsilon.
    const double epsilon = std::abs(start - keyAxis->pixelToCoord(keyAxis->coordToPixel(start) + 1.0));
    double previousEnd = start;
    size_t read = 0;
    lineData->clear();
    for (size_t i = first; i < last;) {
        // The column holds the points with key < start + epsilon, and always its first one.
        const double bound = std::ceil(start + epsilon);
        // next is the index after the column's last point, clamped to the end of the range; a
        // column narrower than one key still moves on by one. For example, start 10.0 and epsilon
        // 3.5 give bound 14, so indexes 10 to 13 share the column.
        const size_t next = bound > static_cast<double>(i + 1)
                                ? static_cast<size_t>(std::min(bound, static_cast<double>(last)))
                                : i + 1;
        if (next - i >= 2) {
            const auto span = m_model.ValueSpan(m_series, i, next);
            read += span.valuesRead;
            // An entry point with the column's first value is added only when the previous
            // column's last index lies more than one pixel before this column.
            if (previousEnd < start - epsilon)
                lineData->append(QCPGraphData(start + epsilon * 0.2, valueAt(i)));
            // The low and high, placed at a quarter and three quarters of the column, draw it as
            // one vertical stroke. They come from the model's span, and its valuesRead count adds
            // to read.
            lineData->append(QCPGraphData(start + epsilon * 0.25, span.low));
            lineData->append(QCPGraphData(start + epsilon * 0.75, span.high));
            // An exit point with the column's last value is added when another column follows and
            // the next index lies more than two pixels past this column's start.
            if (next < last && static_cast<double>(next) > start + epsilon * 2)
                lineData->append(QCPGraphData(start + epsilon * 0.8, valueAt(next - 1)));
        } else {
            // A column holding one point keeps that point's own key and value.
            lineData->append(QCPGraphData(static_cast<double>(i), valueAt(i)));
            ++read;
        }
        // previousEnd and start move on only while points remain, so the loop ends with i equal to
        // last.
        if (next < last) {
            previousEnd = static_cast<double>(next - 1);
            start = columnStart(static_cast<double>(next));
        }
        i = next;
    }
    // The count replaces the range size set at entry, so LastValuesRead reflects the sampled work.
    m_valuesRead = read;
}
