/*
 * Checks the datalog formatting helpers: the rules that clamp a value before it is shown, the
 * timestamp texts used in file names and time cells, how LocalTime splits a clock point into local
 * fields and milliseconds, and that FixedText writes a decimal point even under a locale whose
 * decimal mark is a comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "gui/model/DataLogFormat.h"
#include "gui/model/NumberText.h"
#include "support/CommaLocale.h"

using namespace datalog;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Time MakeTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    Time t;
    // Fields are stored the tm way, years counted from 1900 and months from 0, so callers pass
    // calendar values.
    t.local.tm_year = year - 1900;
    t.local.tm_mon = month - 1;
    t.local.tm_mday = day;
    t.local.tm_hour = hour;
    t.local.tm_min = minute;
    t.local.tm_sec = second;
    t.milliseconds = ms;
    return t;
}

}  // namespace

TEST(DataLogFormatTest, ShownValueRules)
{
    struct Case {
        double (*rule)(double);
        double value;
        const char* text;
    };
    // Utilisation of 99 and 99.5 shows as 100, while 98.99 is kept. IPC above 5, or NaN, shows as
    // 5. Residency takes the absolute value and is capped at 100, so -3 gives 3.00 and 250 gives
    // 100.00.
    const Case cases[] = {
        {ShownUtilisation, 99.5, "100.00"}, {ShownUtilisation, 99.0, "100.00"}, {ShownUtilisation, 98.99, "98.99"},
        {ShownIpc, 7.3, "5.00"},           {ShownIpc, kNaN, "5.00"},           {ShownIpc, 1.234, "1.23"},
        {ShownResidency, -3, "3.00"},      {ShownResidency, 250, "100.00"},    {ShownResidency, 42.5, "42.50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FixedText(c.rule(c.value), 2), c.text) << c.value;
}

TEST(DataLogFormatTest, TimeStamps)
{
    const Time t = MakeTime(2018, 10, 11, 14, 23, 5, 78);
    EXPECT_EQ(FormatFileTimestamp(t), "20181011_142305_078");
    // A time cell is the file timestamp followed by an underscore and the counter.
    EXPECT_EQ(FormatTimeCell(t, 17), "20181011_142305_078_17");
    EXPECT_EQ(FormatTimeCell(MakeTime(2026, 1, 2, 0, 0, 0, 999), 0), "20260102_000000_999_0");
}

TEST(DataLogFormatTest, LocalTimeKeepsTheMilliseconds)
{
    const auto when = std::chrono::system_clock::from_time_t(1'000'000'000) + std::chrono::milliseconds(456);
    const Time t = LocalTime(when);
    EXPECT_EQ(t.milliseconds, 456);
    const std::time_t seconds = 1'000'000'000;
    std::tm local{};
    // Compared with localtime_r of the same second, so the test holds in any time zone.
    localtime_r(&seconds, &local);
    EXPECT_EQ(t.local.tm_sec, local.tm_sec);
    EXPECT_EQ(t.local.tm_hour, local.tm_hour);
}

TEST(DataLogFormatTest, NumbersKeepThePointInACommaLocale)
{
    CommaLocale comma;
    KLF_NEED_COMMA_LOCALE(comma);
    EXPECT_EQ(FixedText(1234.5678, 3), "1234.568");
    EXPECT_EQ(FixedText(0.5, 1), "0.5");
    // Milliseconds are padded to three digits, and the counter is written without digit grouping.
    EXPECT_EQ(FormatTimeCell(MakeTime(2026, 12, 17, 9, 5, 1, 7), 1234567), "20261217_090501_007_1234567");
}
