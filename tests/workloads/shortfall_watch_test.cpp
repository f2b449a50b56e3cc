#include <gtest/gtest.h>

#include <vector>

#include "workloads/ShortfallWatch.h"

namespace {

using Change = ShortfallWatch::Change;

// Feeds `count` samples of `busy`; the sample numbers (from 0) at which something changed.
std::vector<std::pair<int, Change>> Feed(ShortfallWatch& watch, double busy, int count, int& sample)
{
    std::vector<std::pair<int, Change>> changes;
    for (int i = 0; i < count; ++i, ++sample)
        if (const Change c = watch.Add(busy); c != Change::kNone)
            changes.emplace_back(sample, c);
    return changes;
}

}  // namespace

// A share well below the level over the whole window is told once; it is over only when the
// window's mean is back near the level.
TEST(ShortfallWatchTest, ToldOnceWhenTheShareStaysWellBelowAndAgainWhenBack)
{
    ShortfallWatch watch(80, 10);
    int sample = 0;
    // The first window is full at sample 9; a level held is never short.
    EXPECT_TRUE(Feed(watch, 0.80, 20, sample).empty());
    // Well below: the mean of the last ten falls below 0.72 (90 % of the level) with the second
    // such sample (0.70).
    EXPECT_EQ(Feed(watch, 0.30, 30, sample), (std::vector<std::pair<int, Change>>{{21, Change::kBegan}}));
    EXPECT_TRUE(watch.Short());
    // Back at the level: the mean reaches 0.776 once the window holds no short sample.
    EXPECT_EQ(Feed(watch, 0.80, 20, sample), (std::vector<std::pair<int, Change>>{{59, Change::kEnded}}));
    EXPECT_FALSE(watch.Short());
}

TEST(ShortfallWatchTest, NothingIsToldBeforeAWholeWindowNorAtLevelZeroNorSlightlyBelow)
{
    struct Case {
        int level;
        double busy;
        int samples;
    };
    const Case cases[] = {
        {100, 0.0, 9},    // the start-up: less than a window
        {0, 0.0, 100},    // nothing asked
        {100, 0.91, 100}, // below the level, but not well below
        {50, 0.47, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ShortfallWatch watch(c.level, 10);
        int sample = 0;
        EXPECT_TRUE(Feed(watch, c.busy, c.samples, sample).empty());
    }
}
