/*
 * Checks the fixed-point text of MonitorFixed and the bandwidth text of FormatBandwidth.
 * MonitorFixed rounds exact binary halves away from zero and pads on the left to a minimum width.
 * FormatBandwidth shows megabytes up to 1000 and gigabytes above that. The last test repeats some
 * cases while LC_NUMERIC uses a decimal comma, to show that the output still uses a point.
 * CommaLocale switches that locale on for one scope and puts the C locale back when it is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/model/MonitorText.h"
#include "support/TempFolder.h"

namespace {

TEST(MonitorTextTest, ExactHalvesRoundAwayFromZeroOtherValuesToTheNearest)
{
    // A width of 0 adds no padding. A width narrower than the text never truncates it: 1234.5 at
    // width 3 gives "1235".
    struct Case {
        double value;
        int precision;
        int width;
        const char* text;
    };
    const Case cases[] = {
        {2.5, 0, 0, "3"},       {3.5, 0, 0, "4"},      {-2.5, 0, 0, "-3"},     {0.125, 2, 0, "0.13"},
        {0.375, 2, 0, "0.38"},  {1000.25, 1, 0, "1000.3"},
        {0.15, 1, 0, "0.1"},    // the double lies just below 0.15: not a half
        {99.995, 2, 0, "100.00"},  // the double lies just above
        {0.1251, 2, 0, "0.13"}, {0.1249, 2, 0, "0.12"}, {205.04, 1, 0, "205.0"},
        {5, 0, 3, "  5"},       {100, 0, 3, "100"},    {45.5, 0, 4, "  46"},   {1234.5, 0, 3, "1235"},
        {0, 2, 0, "0.00"},      {1e-9, 3, 0, "0.000"},
    };
    for (const auto& c : cases) {
        // Adds the input value to any failure message, so the failing row of the table can be
        // found.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MonitorFixed(c.value, c.precision, c.width), c.text);
    }
}

// The switch happens strictly above 1000, so 1000.0 stays "1000.0 MB". The divisor is 1000, not
// 1024: 25340 / 1000 = 25.34, which prints as 25.3, and 76800 gives 76.8 rather than 75.0.
TEST(MonitorTextTest, BandwidthSwitchesToGigabytesAboveOneThousandMegabytes)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0.0 MB"}, {999.94, "999.9 MB"}, {1000.0, "1000.0 MB"}, {1000.1, "1.0 GB"}, {25340, "25.3 GB"},
        {76800, "76.8 GB"},
    };
    for (const auto& [mb, text] : cases)
        EXPECT_EQ(FormatBandwidth(mb), text) << mb;
}

// A locale whose decimal separator is a comma, built into a private folder when the system
// has none installed.
class CommaLocale {
public:
    // First tries an installed de_DE.UTF-8 locale. If that fails, it points LOCPATH at the private
    // folder, compiles the locale there with localedef and tries once more. If both attempts fail,
    // Active() stays false.
    CommaLocale()
    {
        if (Try())
            return;
        ::setenv("LOCPATH", m_folder.Path().c_str(), 1);
        // The path is single-quoted for the shell, and all output is discarded so a missing
        // localedef prints nothing.
        const std::string command = "localedef -i de_DE -f UTF-8 '" + (m_folder.Path() / "de_DE.UTF-8").string() +
                                    "' >/dev/null 2>&1";
        // A nonzero exit status leaves m_active false, as set by the first Try.
        if (std::system(command.c_str()) == 0)
            Try();
    }
    // Restores the C numeric locale and drops LOCPATH, so that later tests in the same process
    // format numbers normally.
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
    }
    bool Active() const { return m_active; }

private:
    // A successful setlocale is not accepted on its own; the locale counts only if snprintf really
    // prints 1.5 as "1,5".
    bool Try()
    {
        m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        m_active = m_active && std::string(text) == "1,5";
        return m_active;
    }
    // Holds the compiled locale files. It is declared first, so it outlives the destructor body
    // that stops using the locale.
    TempFolder m_folder;
    bool m_active = false;
};

// Expects the same texts as the C locale, including the away-from-zero half 0.125 → "0.13". The
// test is skipped where no comma locale can be had.
TEST(MonitorTextTest, NumbersKeepTheDecimalPointUnderACommaLocale)
{
    CommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    EXPECT_EQ(MonitorFixed(205.04, 1), "205.0");
    EXPECT_EQ(MonitorFixed(0.125, 2), "0.13");
    EXPECT_EQ(FormatBandwidth(25340), "25.3 GB");
    EXPECT_EQ(FormatBandwidth(999.5), "999.5 MB");
}

}  // namespace
