#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gui/model/GraphChartStyle.h"
#include "gui/model/GraphChartValues.h"

// The points of one socket's Graph chart and its horizontal axis, without the widget. Each
// tick appends one point to all eight series at x = the number of points before it; values
// are kept in steps of 0.2. The axis spans 0 .. max(100, newest x); the visible part follows
// the newest point while it shows the end of the range, and stays where the user zoomed or
// scrolled otherwise.
class GraphChartModel {
public:
    // The tick whose x passes this clears the chart instead of adding a point.
    static constexpr int kDefaultResetLimit = 1'000'000;
    // The axis range of an empty chart, and the x from which the view follows.
    static constexpr int kViewPoints = 100;
    // The narrowest visible range the user can zoom to.
    static constexpr double kZoomLimit = 30;

    // Points per block of the per-block value extremes ValueSpan reads.
    static constexpr size_t kSpanBlockPoints = 64;

    enum class TickResult {
        Appended,  // one point more in every series
        Cleared,   // the history was full: every series is empty again
    };

    explicit GraphChartModel(int resetLimit = kDefaultResetLimit);

    TickResult AddPoints(const GraphTickValues& tick);
    // Empties every series and puts the axis back to 0 .. 100. A view the user had changed, or
    // that has followed once, keeps its width from the next follow step on.
    void ResetData();

    size_t PointCount() const { return m_points.size(); }
    int ResetLimit() const { return m_resetLimit; }
    // The plotted value of a series at x = index.
    double Value(int series, size_t index) const;
    // The point label: the value with one decimal ("2394.6", "-0.2").
    std::string LabelText(int series, size_t index) const;

    double RangeMax() const { return m_rangeMax; }  // the range starts at 0
    double VisibleMin() const { return m_visibleMin; }
    double VisibleMax() const { return m_visibleMax; }
    // The visible part ends where the range ends, so new points scroll into view.
    bool IsAtEnd() const { return m_visibleMax == m_rangeMax; }
    // Indexes [first, last) of the points inside the visible part, for drawing point labels.
    std::pair<size_t, size_t> VisiblePoints() const;

    struct ValueSpanResult {
        double low = 0;
        double high = 0;
        size_t valuesRead = 0;  // points and blocks looked at
    };
    // The lowest and highest plotted value of a series over the points [first, last), which
    // must be a non-empty part of the history. Whole blocks are read as their extremes, so a
    // span of n points costs about n / kSpanBlockPoints + 2 kSpanBlockPoints reads.
    ValueSpanResult ValueSpan(int series, size_t first, size_t last) const;

    // The user's choice of the visible part: kept inside the range, at most the whole range and
    // at least kZoomLimit wide (narrower requests widen around their centre).
    void SetVisibleRange(double min, double max);
    // Wheel zoom around the x under the pointer: factor < 1 zooms in, > 1 out.
    void ZoomAt(double x, double factor);
    // Dragging: moves the visible part by `dx`, stopping at the range's ends.
    void ScrollBy(double dx);

private:
    using Row = std::array<int32_t, kGraphSeriesCount>;  // one tick, in steps of 0.2

    void Follow(double x);
    void PlaceInRange(double min, double max);

    int m_resetLimit;
    std::vector<Row> m_points;
    // The lowest and highest row values of each block of kSpanBlockPoints points.
    std::vector<Row> m_blockLow;
    std::vector<Row> m_blockHigh;
    double m_rangeMax = kViewPoints;
    double m_visibleMin = 0;
    double m_visibleMax = kViewPoints;
    // The visible part is the whole range until the first follow step or user change.
    bool m_autoView = true;
};
