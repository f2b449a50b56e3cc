/*
 * Checks the counter helpers: how UpdateCounter turns successive counts into deltas under each
 * DeltaForm, how RatePerSecond and ResidencyPercent divide those deltas by elapsed microseconds,
 * and which initial values fresh reading records hold.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "hw/Readings.h"

namespace {

struct DeltaCase {
    DeltaForm form;
    uint64_t prev, next;
    double delta;
};

TEST(RateRuleTest, DeltaFormsTreatBackwardCountsAsTheHardwareWraps)
{
    // A backward count is taken as max - prev + next, with a 32-bit max for Energy and a 64-bit
    // max for Standard: 0xFFFFFFFF - 0xFFFFFFF0 + 0x10 = 31, and 9 + 5 = 14. Strict applies the
    // same rule to an unchanged count, giving the 64-bit maximum.
    const DeltaCase cases[] = {
        {DeltaForm::Energy, 0xFFFFFFF0, 0x10, 31},
        {DeltaForm::Energy, 500, 500, 0},
        {DeltaForm::Energy, 100, 350, 250},
        {DeltaForm::Standard, ~0ull - 9, 5, 14},
        {DeltaForm::Standard, 7, 7, 0},
        {DeltaForm::Strict, 1000, 1000, 18446744073709551615.0},
        {DeltaForm::Strict, 1000, 1001, 1},
    };
    for (const auto& c : cases) {
        CounterReading cell;
        // The first update, at time 10, sets the baseline.
        UpdateCounter(cell, c.prev, 10, c.form);
        EXPECT_EQ(UpdateCounter(cell, c.next, 20, c.form), c.delta) << c.prev << " -> " << c.next;
        EXPECT_EQ(cell.lastDelta, c.delta);
        EXPECT_EQ(cell.prevCount, c.prev);
        EXPECT_EQ(cell.prevTime, 10u);
        EXPECT_EQ(cell.curTime, 20u);
    }
}

TEST(RateRuleTest, RatesAndResidencies)
{
    CounterReading cell;
    UpdateCounter(cell, 0, 1'000'000, DeltaForm::Standard);
    UpdateCounter(cell, 1'000'000, 2'000'000, DeltaForm::Standard);
    // One million counts over one million microseconds is one million per second, and a delta
    // equal to the elapsed time is 100 percent.
    EXPECT_DOUBLE_EQ(RatePerSecond(cell), 1'000'000.0);
    EXPECT_DOUBLE_EQ(ResidencyPercent(cell), 100.0);

    // A first update measures from time 0: a rate near 0, never a division by zero.
    CounterReading fresh;
    // 5000 counts over about 1.34 × 10^10 seconds is well under 10^-6 per second.
    UpdateCounter(fresh, 5000, 13'400'000'000'000'000ull, DeltaForm::Standard);
    EXPECT_LT(RatePerSecond(fresh), 1e-6);

    // Two samples in the same microsecond: 0/0 is 0, never NaN; a count that moved is an
    // infinite rate for the reading's bounds to reject.
    CounterReading same;
    UpdateCounter(same, 10, 42, DeltaForm::Standard);
    UpdateCounter(same, 10, 42, DeltaForm::Standard);
    EXPECT_EQ(RatePerSecond(same), 0.0);
    EXPECT_EQ(ResidencyPercent(same), 0.0);
    UpdateCounter(same, 11, 42, DeltaForm::Standard);
    EXPECT_TRUE(std::isinf(RatePerSecond(same)));
    EXPECT_EQ(ResidencyPercent(same), 0.0);
}

TEST(ReadingRecordsTest, FreshRecordsHoldTheirInitialValues)
{
    ThreadReadings t;
    EXPECT_EQ(t.frequency.value, 1e10);
    EXPECT_EQ(t.utilisation.min, 100.0);
    EXPECT_EQ(t.coreTemperature.min, 200u);
    EXPECT_EQ(t.tsc.min, 1e10);
    CPUReadings cpu;
    cpu.AddThreads(3);
    EXPECT_EQ(cpu.threads.size(), 3u);
    EXPECT_EQ(cpu.packageVoltage.min, 10.0);
    MEMReadings mem;
    // Controller averages start as 0, 1, 2, 3 and keep those values until sampled.
    EXPECT_EQ(mem.mcAverageTemperature, (std::vector<int>{0, 1, 2, 3}));
    mem.AddChannels(6);
    EXPECT_EQ(mem.channels.size(), 6u);
}

}  // namespace
