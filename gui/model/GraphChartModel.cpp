/*
 * Keeps a socket's Graph history as rows of integer fifths, one row per tick, with the lowest and
 * highest row of each 64-point block so ValueSpan can read whole blocks instead of every point.
 * AddPoints appends a row and widens the last block's extremes, or clears everything once the
 * history has passed the reset limit; beyond x = 100 it calls Follow, which stretches the range
 * and slides the view when it sits at the end. SetVisibleRange, ZoomAt and ScrollBy all finish in
 * PlaceInRange, which clamps the view to 0 .. RangeMax and ends the automatic whole-range view.
 */
#include "gui/model/GraphChartModel.h"

#include <algorithm>
#include <cmath>

#include "gui/model/NumberText.h"

// A negative limit is taken as 0, so the first tick is appended and the second clears the history.
GraphChartModel::GraphChartModel(int resetLimit) : m_resetLimit(std::max(resetLimit, 0))
{
    // A full history in one block: no copy of the whole history while it grows, and pages the
    // chart never reaches are never touched.
    m_points.reserve(static_cast<size_t>(std::min(m_resetLimit, kDefaultResetLimit)) + 1);
    // One extreme row per started block of the reserved points; a capacity of 1,000,001 points
    // reserves 15,626 rows.
    m_blockLow.reserve(m_points.capacity() / kSpanBlockPoints + 1);
    m_blockHigh.reserve(m_points.capacity() / kSpanBlockPoints + 1);
}

GraphChartModel::TickResult GraphChartModel::AddPoints(const GraphTickValues& tick)
{
    const size_t x = m_points.size();
    // x is the count before this tick, so with the default limit ticks at x = 0 .. 1,000,000 are
    // appended; the next tick finds 1,000,001 points, clears them and adds no point.
    if (x > static_cast<size_t>(m_resetLimit)) {
        ResetData();
        return TickResult::Cleared;
    }
    const auto values = GraphPlotValues(tick);
    Row row;
    for (int s = 0; s < kGraphSeriesCount; ++s)
        row[s] = ToFifths(values[s]);
    m_points.push_back(row);
    // The first point of each block (x = 0, 64, 128, ...) opens a new pair of extreme rows, and
    // later points of that block only widen the last pair, so the two vectors hold one row per
    // started block.
    if (x % kSpanBlockPoints == 0) {
        m_blockLow.push_back(row);
        m_blockHigh.push_back(row);
    } else {
        Row& low = m_blockLow.back();
        Row& high = m_blockHigh.back();
        for (size_t s = 0; s < row.size(); ++s) {
            low[s] = std::min(low[s], row[s]);
            high[s] = std::max(high[s], row[s]);
        }
    }
    // Follow starts at x = 101; until then the 0 .. 100 axis already covers every point.
    if (x > static_cast<size_t>(kViewPoints))
        Follow(static_cast<double>(x));
    return TickResult::Appended;
}

void GraphChartModel::ResetData()
{
    // The capacity stays: a chart that filled up once fills up again.
    m_points.clear();
    m_blockLow.clear();
    m_blockHigh.clear();
    m_rangeMax = kViewPoints;
    m_visibleMin = 0;
    m_visibleMax = kViewPoints;
}

double GraphChartModel::Value(int series, size_t index) const
{
    // at() throws std::out_of_range for an index or series outside the history; dividing by 5
    // turns the stored fifths back into the value, e.g. 62 gives 12.4.
    return m_points.at(index).at(static_cast<size_t>(series)) / 5.0;
}

std::string GraphChartModel::LabelText(int series, size_t index) const
{
    // Points are whole fifths, so one decimal shows them exactly.
    return FixedText(Value(series, index), 1);
}

GraphChartModel::ValueSpanResult GraphChartModel::ValueSpan(int series, size_t first, size_t last) const
{
    const auto s = static_cast<size_t>(series);
    // A bad series, an empty span or one past the history gives the zero result with valuesRead 0.
    if (s >= static_cast<size_t>(kGraphSeriesCount) || first >= last || last > m_points.size())
        return {};
    int32_t low = m_points[first][s];
    int32_t high = low;
    size_t read = 0;
    const auto take = [&](int32_t lowValue, int32_t highValue) {
        low = std::min(low, lowValue);
        high = std::max(high, highValue);
        ++read;
    };
    size_t i = first;
    // The scan reads single points up to the next block boundary, then whole blocks through their
    // extremes, then the points after the last whole block. For first = 10 and last = 200 it reads
    // points 10..63 (54 reads), blocks 1 and 2 covering 64..191 (2 reads) and points 192..199 (8
    // reads), 64 reads in all.
    for (; i < last && i % kSpanBlockPoints != 0; ++i)
        take(m_points[i][s], m_points[i][s]);
    for (; i + kSpanBlockPoints <= last; i += kSpanBlockPoints)
        take(m_blockLow[i / kSpanBlockPoints][s], m_blockHigh[i / kSpanBlockPoints][s]);
    for (; i < last; ++i)
        take(m_points[i][s], m_points[i][s]);
    return {low / 5.0, high / 5.0, read};
}

std::pair<size_t, size_t> GraphChartModel::VisiblePoints() const
{
    // Only whole x values inside the view count: a view of 10.4 .. 50.7 gives [11, 51), cut to the
    // points that exist.
    const double first = std::ceil(std::max(m_visibleMin, 0.0));
    const double last = std::floor(m_visibleMax) + 1;
    const size_t count = m_points.size();
    const size_t begin = std::min(static_cast<size_t>(first), count);
    // A view that holds no whole x, such as 10.2 .. 10.8 (first = last = 11), gives an empty pair
    // at begin.
    const size_t end = last <= first ? begin : std::min(static_cast<size_t>(last), count);
    return {begin, std::max(begin, end)};
}

void GraphChartModel::Follow(double x)
{
    // IsAtEnd is read before the range grows, because afterwards the old end no longer equals
    // RangeMax. The first step stretches the automatic view to 0 .. 101 and ends it. From then on
    // a view at the end keeps its width and slides, e.g. 0 .. 101 becomes 1 .. 102 at x = 102. A
    // view left elsewhere stays put.
    const bool atEnd = IsAtEnd();
    m_rangeMax = x;
    if (m_autoView)
        m_visibleMax = x;
    if (atEnd) {
        const double width = m_visibleMax - m_visibleMin;
        m_autoView = false;
        m_visibleMax = x;
        m_visibleMin = x - width;
    }
}

void GraphChartModel::SetVisibleRange(double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    if (max < min)
        std::swap(min, max);
    // For example, with the narrowest width at 30, a request for 40 .. 50 widens about its centre
    // 45 to 30 .. 60.
    const double narrowest = std::min(kZoomLimit, m_rangeMax);
    if (max - min < narrowest) {
        const double centre = (min + max) / 2;
        min = centre - narrowest / 2;
        max = centre + narrowest / 2;
    }
    PlaceInRange(min, max);
}

void GraphChartModel::ZoomAt(double x, double factor)
{
    // The negated test rejects a NaN factor as well as zero and negative ones.
    if (!(factor > 0) || !std::isfinite(factor) || !std::isfinite(x))
        return;
    const double width = m_visibleMax - m_visibleMin;
    const double narrowest = std::min(kZoomLimit, m_rangeMax);
    // The width is held between the narrowest width and the whole range, so zooming in at that
    // narrowest width, or out at full range, returns early with no change.
    const double newWidth = std::clamp(width * factor, narrowest, m_rangeMax);
    if (width <= 0 || newWidth == width)
        return;
    // Scale both ends about x so the point under the pointer stays put (and an end at the
    // newest point stays there).
    x = std::clamp(x, m_visibleMin, m_visibleMax);
    const double ratio = newWidth / width;
    // For example, view 0 .. 100, x = 50, factor 0.5: ratio 0.5 gives 25 .. 75.
    PlaceInRange(x - (x - m_visibleMin) * ratio, x + (m_visibleMax - x) * ratio);
}

void GraphChartModel::ScrollBy(double dx)
{
    if (!std::isfinite(dx))
        return;
    PlaceInRange(m_visibleMin + dx, m_visibleMax + dx);
}

void GraphChartModel::PlaceInRange(double min, double max)
{
    // The width is cut to the range first, then the window is pushed back from whichever end it
    // crossed: on a 0 .. 120 range, 110 .. 150 becomes 80 .. 120 and -10 .. 30 becomes 0 .. 40.
    const double width = std::min(max - min, m_rangeMax);
    if (min < 0) {
        min = 0;
        max = width;
    }
    if (max > m_rangeMax) {
        max = m_rangeMax;
        min = std::max(0.0, m_rangeMax - width);
    }
    // From here on, a follow step slides this window only while its end equals RangeMax.
    m_autoView = false;
    m_visibleMin = min;
    m_visibleMax = max;
}
