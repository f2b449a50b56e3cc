/*
 * Tests how GraphChartModel turns tick values into stored points and how its x view behaves.
 * Covered: per-series rounding, capping and labels, clamping in ToFifths, a view that follows the
 * newest point or holds a user zoom, zoom limits, visible point indices, clearing past the reset
 * limit, block-based value spans and memory use of a full history. ViewState and ExpectView
 * compare RangeMax and the visible bounds. FillTo appends ticks whose power equals their x, so
 * Value(kSeriesCpuPower, i) == i. The last fixture builds a tick from simulated socket readings
 * and checks the thermal and DIMM series.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "gui/model/GraphChartModel.h"
#include "hw/SocketSampling.h"
#include "hw/System.h"
#include "platform/RegisterAddresses.h"
#include "support/StartedSystemFixture.h"

namespace {

// Expected RangeMax and visible x bounds, compared as doubles.
struct ViewState {
    double rangeMax;
    double visibleMin;
    double visibleMax;
};

void ExpectView(const GraphChartModel& m, ViewState want, const std::string& where)
{
    EXPECT_DOUBLE_EQ(m.RangeMax(), want.rangeMax) << where;
    EXPECT_DOUBLE_EQ(m.VisibleMin(), want.visibleMin) << where;
    EXPECT_DOUBLE_EQ(m.VisibleMax(), want.visibleMax) << where;
}

// Appends ticks until the chart holds `count` points; each tick's power is its x.
void FillTo(GraphChartModel& m, size_t count)
{
    // Does nothing when the chart already holds count points. Each append must not clear the
    // chart.
    while (m.PointCount() < count) {
        GraphTickValues tick;
        tick.packagePowerW = static_cast<double>(m.PointCount());
        ASSERT_EQ(m.AddPoints(tick), GraphChartModel::TickResult::Appended);
    }
}

TEST(GraphChartValuesTest, EachSeriesPlotsItsRoundedCappedOrScaledValue)
{
    struct Case {
        const char* what;
        GraphTickValues tick;
        int series;
        double plotted;
        const char* label;
    };
    // Builds a default tick and lets one case set its fields, so every other series sees default
    // values.
    auto tick = [](auto set) {
        GraphTickValues t;
        set(t);
        return t;
    };
    // Power series plot in steps of 0.2 with halves going up (12.34 to 12.4, 12.29 to 12.2, 7.5 to
    // 7.6). Usage from 99.2 up plots 100. -0.1 plots 0 with label "0.0", not "-0.0". NaN plots 0.
    // Status and log flags each feed only their own series.
    const Case cases[] = {
        {"Hz to MHz", tick([](auto& t) { t.avgFrequencyHz = 2'394'567'890; }), kSeriesCpuFrequency, 2394.6, "2394.6"},
        {"up to 0.2", tick([](auto& t) { t.packagePowerW = 12.34; }), kSeriesCpuPower, 12.4, "12.4"},
        {"down to 0.2", tick([](auto& t) { t.packagePowerW = 12.29; }), kSeriesCpuPower, 12.2, "12.2"},
        {"half step goes up", tick([](auto& t) { t.dramPowerW = 7.5; }), kSeriesMemPower, 7.6, "7.6"},
        {"99.2 rounds up", tick([](auto& t) { t.avgUtilisation = 99.2; }), kSeriesCpuUsage, 100, "100.0"},
        {"99.0 stays", tick([](auto& t) { t.avgUtilisation = 99.0; }), kSeriesCpuUsage, 99, "99.0"},
        {"below 99 only rounds", tick([](auto& t) { t.avgUtilisation = 98.7; }), kSeriesCpuUsage, 98.8, "98.8"},
        {"below 99 rounds down", tick([](auto& t) { t.avgUtilisation = 98.69; }), kSeriesCpuUsage, 98.6, "98.6"},
        {"over 100 capped", tick([](auto& t) { t.avgUtilisation = 100.4; }), kSeriesCpuUsage, 100, "100.0"},
        {"package temperature", tick([](auto& t) { t.packageTemperature = 67; }), kSeriesCpuTemperature, 67, "67.0"},
        {"status and critical", tick([](auto& t) { t.thermalStatus = 0b0101; }), kSeriesTStat, 150, "150.0"},
        {"every status flag", tick([](auto& t) { t.thermalStatus = 0b1111; }), kSeriesTStat, 450, "450.0"},
        {"log flags stay out of T-Stat", tick([](auto& t) { t.thermalLog = 0b1111; }), kSeriesTStat, 0, "0.0"},
        {"log bit 13 alone", tick([](auto& t) { t.thermalLog = 0b1000; }), kSeriesTLog, 480, "480.0"},
        {"every log flag", tick([](auto& t) { t.thermalLog = 0b1111; }), kSeriesTLog, 900, "900.0"},
        {"status flags stay out of T-Log", tick([](auto& t) { t.thermalStatus = 0b1111; }), kSeriesTLog, 0, "0.0"},
        {"no DIMM", tick([](auto&) {}), kSeriesMemTemperature, 0, "0.0"},
        {"hottest DIMM", tick([](auto& t) { t.hottestDimmTemperature = 41; }), kSeriesMemTemperature, 41, "41.0"},
        {"small negative is 0", tick([](auto& t) { t.packagePowerW = -0.1; }), kSeriesCpuPower, 0, "0.0"},
        {"negative", tick([](auto& t) { t.packagePowerW = -0.3; }), kSeriesCpuPower, -0.2, "-0.2"},
        {"NaN plots 0", tick([](auto& t) { t.dramPowerW = std::numeric_limits<double>::quiet_NaN(); }),
         kSeriesMemPower, 0, "0.0"},
    };
    for (const Case& c : cases) {
        GraphChartModel m;
        ASSERT_EQ(m.AddPoints(c.tick), GraphChartModel::TickResult::Appended);
        // Exact equality is expected, so the stored value must equal the rounded decimal shown in
        // the label.
        EXPECT_EQ(m.Value(c.series, 0), c.plotted) << c.what;
        EXPECT_EQ(m.LabelText(c.series, 0), c.label) << c.what;
    }
}

TEST(GraphChartValuesTest, OutOfRangeValuesAreHeldAtTheStorageLimits)
{
    // Values beyond the int32 range, including infinity and -1e300, come back as the int32 limits
    // instead of wrapping. A value at the very top of the range also gives the maximum.
    EXPECT_EQ(ToFifths(std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ToFifths(-1e300), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ToFifths(429'496'729.4), std::numeric_limits<int32_t>::max());
}

TEST(GraphChartModelTest, ViewFollowsTheNewestPointFromX101AndKeepsItsWidth)
{
    GraphChartModel m;
    struct Step {
        size_t points;
        ViewState view;
    };
    // The axis stays 0..100 until the 102nd point (x 101). The follow first widens to 0..101 and
    // then shifts with width 101. So 250 points show 249 - 101 = 148 to 249.
    const Step steps[] = {
        {0, {100, 0, 100}},   {1, {100, 0, 100}},      {101, {100, 0, 100}},
        {102, {101, 0, 101}}, {103, {102, 1, 102}},    {250, {249, 148, 249}},
    };
    for (const Step& s : steps) {
        FillTo(m, s.points);
        ExpectView(m, s.view, std::to_string(s.points) + " points");
    }
    EXPECT_EQ(m.Value(kSeriesCpuPower, 249), 249);
    // Ticks from FillTo set only power, so the frequency series plots 0.
    EXPECT_EQ(m.Value(kSeriesCpuFrequency, 249), 0);

    // After a reset the axis is 0..100 again, and the follow keeps a width of 100.
    m.ResetData();
    EXPECT_EQ(m.PointCount(), 0u);
    ExpectView(m, {100, 0, 100}, "reset");
    // After ResetData the follow keeps a width of 100, so 102 points show 1..101 and 150 points
    // show 49..149.
    const Step afterReset[] = {{101, {100, 0, 100}}, {102, {101, 1, 101}}, {150, {149, 49, 149}}};
    for (const Step& s : afterReset) {
        FillTo(m, s.points);
        ExpectView(m, s.view, "after reset, " + std::to_string(s.points) + " points");
    }
}

TEST(GraphChartModelTest, UserZoomAndScrollStayWhileTheDataGrowsUntilTheViewIsBackAtTheEnd)
{
    // Zoomed before or after the follow starts.
    for (size_t zoomAt : {50u, 150u}) {
        GraphChartModel m;
        FillTo(m, zoomAt);
        // A range 30 wide is allowed as is, and it stays fixed while the data grows to 300 points.
        m.SetVisibleRange(40, 70);
        FillTo(m, 300);
        ExpectView(m, {299, 40, 70}, "zoomed at " + std::to_string(zoomAt));
        EXPECT_FALSE(m.IsAtEnd());

        // Dragging past the end brings the view back to the newest point; it follows again.
        m.ScrollBy(1000);
        ExpectView(m, {299, 269, 299}, "scrolled to the end");
        FillTo(m, 310);
        ExpectView(m, {309, 279, 309}, "following again");

        // Clipped at x 0 with the width of 30 kept.
        m.ScrollBy(-1000);
        ExpectView(m, {309, 0, 30}, "scrolled to the start");
        m.ResetData();
        FillTo(m, 102);
        // ResetData drops the user zoom, so following resumes with a width of 100.
        ExpectView(m, {101, 1, 101}, "reset after a zoom");
    }
}

TEST(GraphChartModelTest, ZoomStaysBetween30AndTheWholeRange)
{
    GraphChartModel m;
    FillTo(m, 400);  // range 0..399, visible 298..399
    struct Case {
        const char* what;
        void (*act)(GraphChartModel&);
        ViewState view;
    };
    // Cases run in order on one model, each from the view the previous case left. The request
    // 50..60 widens to 30 about 55, giving 40..70. ZoomAt(100, 0.5) on 0..399 halves each side's
    // distance to 100, giving 50..249.5. Repeated zooms stop at width 30 with the pointer at the
    // same fraction (50 / 199.5) from the left. ZoomAt(399, 0.5) gives 199.5..399, and the follow
    // keeps width 199.5, so 410 points show 209.5..409.
    const Case cases[] = {
        {"narrow request widens around its centre", [](GraphChartModel& g) { g.SetVisibleRange(50, 60); },
         {399, 40, 70}},
        {"wide request is the whole range", [](GraphChartModel& g) { g.SetVisibleRange(-50, 1000); }, {399, 0, 399}},
        {"zoom in about the pointer", [](GraphChartModel& g) { g.ZoomAt(100, 0.5); }, {399, 50, 249.5}},
        {"zoom in stops at 30", [](GraphChartModel& g) { for (int i = 0; i < 20; ++i) g.ZoomAt(100, 0.5); },
         {399, 100 - 30 * 50 / 199.5, 130 - 30 * 50 / 199.5}},
        {"zoom out stops at the range", [](GraphChartModel& g) { g.ZoomAt(100, 100); }, {399, 0, 399}},
        {"zoom at the newest point keeps following",
         [](GraphChartModel& g) {
             g.ZoomAt(399, 0.5);
             FillTo(g, 410);
         },
         {409, 209.5, 409}},
    };
    for (const Case& c : cases) {
        c.act(m);
        EXPECT_NEAR(m.RangeMax(), c.view.rangeMax, 1e-3) << c.what;
        EXPECT_NEAR(m.VisibleMin(), c.view.visibleMin, 1e-3) << c.what;
        EXPECT_NEAR(m.VisibleMax(), c.view.visibleMax, 1e-3) << c.what;
        // No action may leave the view narrower than kZoomLimit.
        EXPECT_GE(m.VisibleMax() - m.VisibleMin(), GraphChartModel::kZoomLimit - 1e-9) << c.what;
    }
}

TEST(GraphChartModelTest, VisiblePointsAreThoseInsideTheVisiblePart)
{
    GraphChartModel m;
    // The result is a first index and one past the last. An empty chart gives {0, 0}.
    EXPECT_EQ(m.VisiblePoints(), (std::pair<size_t, size_t>{0, 0}));
    FillTo(m, 20);
    EXPECT_EQ(m.VisiblePoints(), (std::pair<size_t, size_t>{0, 20}));
    FillTo(m, 300);
    m.SetVisibleRange(40.5, 70.5);
    // Over 40.5..70.5 the points inside are x 41 through 70, so the pair is {41, 71}.
    EXPECT_EQ(m.VisiblePoints(), (std::pair<size_t, size_t>{41, 71}));
}

TEST(GraphChartModelTest, TheTickPastTheLimitEmptiesTheChart)
{
    for (int limit : {5, 150}) {
        // The constructor argument sets the reset limit.
        GraphChartModel m(limit);
        // limit + 1 points (x 0..limit) all still append.
        FillTo(m, static_cast<size_t>(limit) + 1);
        EXPECT_EQ(m.Value(kSeriesCpuPower, static_cast<size_t>(limit)), limit);
        GraphTickValues tick;
        tick.packagePowerW = 9;
        // The next tick clears the chart and is not kept: the count is 0 and the view is back to
        // 0..100.
        EXPECT_EQ(m.AddPoints(tick), GraphChartModel::TickResult::Cleared) << limit;
        EXPECT_EQ(m.PointCount(), 0u);
        ExpectView(m, {100, 0, 100}, "cleared at " + std::to_string(limit));
        EXPECT_EQ(m.AddPoints(tick), GraphChartModel::TickResult::Appended);
        EXPECT_EQ(m.Value(kSeriesCpuPower, 0), 9) << "the next tick starts at x = 0";
    }
}

TEST(GraphChartModelTest, ValueSpanIsTheLowestAndHighestOfThePointsReadByBlocks)
{
    GraphChartModel m;
    // (i * 37) % 101 - 20.4 mixes negative and positive values in no sorted order, so minimum and
    // maximum fall inside blocks.
    const auto power = [](size_t i) { return static_cast<double>((i * 37) % 101) - 20.4; };
    const auto fill = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            GraphTickValues tick;
            tick.packagePowerW = power(i);
            tick.packageTemperature = static_cast<uint32_t>(i % 7);
            m.AddPoints(tick);
        }
    };
    fill(1000);
    constexpr size_t B = GraphChartModel::kSpanBlockPoints;
    struct Case {
        size_t first, last;
    };
    // One point, inside one block, block-aligned, straddling blocks, the whole history.
    for (const Case c : std::vector<Case>{{5, 6}, {3, 40}, {B, 3 * B}, {B - 1, 4 * B + 1}, {17, 999}, {0, 1000}}) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        for (int series : {kSeriesCpuPower, kSeriesCpuTemperature}) {
            double low = m.Value(series, c.first), high = low;
            for (size_t i = c.first; i < c.last; ++i) {
                low = std::min(low, m.Value(series, i));
                high = std::max(high, m.Value(series, i));
            }
            const auto span = m.ValueSpan(series, c.first, c.last);
            EXPECT_EQ(span.low, low);
            EXPECT_EQ(span.high, high);
            // Whole blocks should cost one read each, and the partial ends at most 2 * B values in
            // all.
            EXPECT_LE(span.valuesRead, (c.last - c.first) / B + 2 * B);
        }
    }
    EXPECT_EQ(m.ValueSpan(kSeriesCpuPower, 10, 10).valuesRead, 0u) << "an empty span reads nothing";
    // 1001 is past the 1000 points held, so this span reads no values.
    EXPECT_EQ(m.ValueSpan(kSeriesCpuPower, 990, 1001).valuesRead, 0u) << "a span past the history reads nothing";

    // After a reset the blocks start again with the new points.
    m.ResetData();
    GraphTickValues hot;
    hot.packagePowerW = 500;
    m.AddPoints(hot);
    fill(3);
    // fill(3) adds powers -20.4, 16.6 and 53.6. So 500 is the high only while x 0 is included, and
    // without it the high is the last point.
    EXPECT_EQ(m.ValueSpan(kSeriesCpuPower, 0, 4).high, 500);
    EXPECT_EQ(m.ValueSpan(kSeriesCpuPower, 1, 4).high, m.Value(kSeriesCpuPower, 3));
}

// Peak resident memory of this process in kB, from /proc.
long PeakResidentKb()
{
    // Reads a token at a time. On "VmHWM:" it returns the number after it, and otherwise it skips
    // the rest of the line. It returns -1 if the key never appears.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return -1;
}

TEST(GraphChartModelTest, DefaultHistoryHolds1000001PointsCompactly)
{
    GraphChartModel m;
    // The default reset limit is 1,000,000, so x 0..1,000,000 (1,000,001 points) fit and the next
    // tick clears.
    EXPECT_EQ(m.ResetLimit(), 1'000'000);
    GraphTickValues tick;
    tick.avgFrequencyHz = 2.4e9;
    for (int i = 0; i <= 1'000'000; ++i)
        ASSERT_EQ(m.AddPoints(tick), GraphChartModel::TickResult::Appended);
    EXPECT_EQ(m.PointCount(), 1'000'001u);
    // 2.4e9 Hz plots as 2400 MHz.
    EXPECT_EQ(m.Value(kSeriesCpuFrequency, 1'000'000), 2400);
    // With no reset before it, the follow keeps its width of 101.
    ExpectView(m, {1'000'000, 1'000'000 - 101, 1'000'000}, "full");
    // The peak resident memory of the whole process after a million points must stay below 400
    // MiB.
    EXPECT_LT(PeakResidentKb(), 400 * 1024);
    EXPECT_EQ(m.AddPoints(tick), GraphChartModel::TickResult::Cleared);
}

class GraphChartInputTest : public StartedSystemFixture {};

TEST_F(GraphChartInputTest, OnePassOfTheSocketGivesTheTicksPoints)
{
    StartSystem("server");
    // Status bits 0 and 4 and log bit 13.
    machine->SetMsr(0, msr::kPackageThermStatus, (1u << 0) | (1u << 4) | (1u << 13));
    const auto r = MakeSocketReadings(TheSystem(), 0);
    SampleSocketProcessor(TheSystem(), 0, *r);
    SampleSocketMemory(TheSystem(), 0, *r);
    MEMSampler& sampler = *TheSystem().GetMEMSampler(0);
    EXPECT_EQ(HottestDimmTemperature(sampler), 34u);  // DIMMs at 30 31 31 32 | 32 33 34

    GraphChartModel m;
    m.AddPoints(GraphTickFromReadings(*r, HottestDimmTemperature(sampler)));
    // These bits plot the same values as the "status and critical" and "log bit 13 alone" cases
    // above.
    EXPECT_EQ(m.Value(kSeriesTStat, 0), 150);
    EXPECT_EQ(m.Value(kSeriesTLog, 0), 480);
    EXPECT_EQ(m.Value(kSeriesMemTemperature, 0), 34);
    EXPECT_EQ(m.Value(kSeriesCpuTemperature, 0), r->cpu.packageTemperature.value);
    EXPECT_GT(r->cpu.packageTemperature.value, 0u);

    StartSystem("desktop-gfx");
    // A system without DIMM detail reports 0, which the chart plots like the "no DIMM" case.
    EXPECT_EQ(HottestDimmTemperature(*TheSystem().GetMEMSampler(0)), 0u) << "no DIMM detail";
}

}  // namespace
