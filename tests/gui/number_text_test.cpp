/*
 * Checks FixedText and AppendFixed against snprintf's "%*.*f" in the C locale. There, exact halves
 * round to the even digit, and every integer digit of a large value is kept. The tests also cover
 * the texts for NaN and the infinities, unsigned decimal and hexadecimal output (AppendUnsigned,
 * AppendHex, UnsignedText, HexText), and output under a decimal-comma locale.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "gui/model/NumberText.h"
#include "support/CommaLocale.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string Printf(double value, int precision, int width)
{
    char text[512];
    std::snprintf(text, sizeof text, "%*.*f", width, precision, value);
    return text;
}

// Each table row is compared both with its literal text and with snprintf. The sweep that follows
// covers k/8 for k from −4000 to 4000, that is −500 to 500. At precision 0, every k with k mod 8
// == 4 is an exact half, such as 0.5. At precision 1, 0.25 is one, and at precision 2, 0.125 is.
// At precision 3 every value prints exactly. ASSERT_EQ stops at the first mismatch instead of
// flooding the log.
TEST(NumberTextTest, FixedRoundsAsPrintfInTheCLocale)
{
    struct Case {
        double value;
        int precision;
        int width;
        const char* text;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal is already 2^53 and
    // prints as ...992. Negative zero results keep their sign: −0.5 at precision 0 gives "-0".
    const Case cases[] = {
        // Exact halves go to the even digit.
        {2.5, 0, 0, "2"}, {3.5, 0, 0, "4"}, {-2.5, 0, 0, "-2"}, {-3.5, 0, 0, "-4"}, {0.125, 2, 0, "0.12"},
        {0.375, 2, 0, "0.38"}, {1000.25, 1, 0, "1000.2"}, {45.5, 0, 4, "  46"}, {1234.5, 0, 3, "1234"},
        {0.5, 0, 0, "0"}, {-0.5, 0, 0, "-0"},
        // Everything else to the nearest of the exact binary value.
        {0.15, 1, 0, "0.1"},       // the double lies just below 0.15
        {99.995, 2, 0, "100.00"},  // and this one just above
        {0.1251, 2, 0, "0.13"}, {0.1249, 2, 0, "0.12"}, {205.04, 1, 0, "205.0"}, {3499.6, 0, 0, "3500"},
        {1.2345, 3, 0, "1.234"}, {123.45, 1, 0, "123.5"},
        // Negatives, zero, widths.
        {-0.5, 2, 0, "-0.50"}, {-0.001, 2, 0, "-0.00"}, {-12.345, 1, 7, "  -12.3"}, {0, 2, 0, "0.00"},
        {1e-9, 3, 0, "0.000"}, {5, 0, 3, "  5"}, {100, 0, 3, "100"}, {2, 0, 3, "  2"},
        // Large values keep every integer digit.
        {1e6, 1, 0, "1000000.0"}, {4294967296.0, 0, 0, "4294967296"}, {1e20, 2, 0, "100000000000000000000.00"},
        {9007199254740993.0, 0, 0, "9007199254740992"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " %" << c.width << "." << c.precision << "f");
        EXPECT_EQ(FixedText(c.value, c.precision, c.width), c.text);
        EXPECT_EQ(FixedText(c.value, c.precision, c.width), Printf(c.value, c.precision, c.width));
    }
    // Every multiple of 1/8 in a range holds many exact halves at 0 to 2 decimals.
    for (int k = -4000; k <= 4000; ++k)
        for (int precision = 0; precision <= 3; ++precision)
            ASSERT_EQ(FixedText(k / 8.0, precision), Printf(k / 8.0, precision, 0)) << k << "/8 ." << precision;
}

// NaN drops its sign and always prints as "nan", while −inf keeps its sign. Width pads these texts
// as it pads numbers. AppendFixed appends to the existing text rather than replacing it.
TEST(NumberTextTest, NotANumberAndInfinitiesHaveOneTextEach)
{
    EXPECT_EQ(FixedText(kNaN, 2), "nan");
    EXPECT_EQ(FixedText(-kNaN, 0), "nan");
    EXPECT_EQ(FixedText(kInf, 1), "inf");
    EXPECT_EQ(FixedText(-kInf, 3), "-inf");
    EXPECT_EQ(FixedText(kNaN, 0, 5), "  nan");
    std::string text = "x=";
    AppendFixed(text, 1.5, 1, 5);
    EXPECT_EQ(text, "x=  1.5");
}

// Hex text uses uppercase digits behind "0x" with no zero padding, so 0 gives "0x0" and 0xB gives
// "0xB". UnsignedText covers the full 64-bit maximum.
TEST(NumberTextTest, UnsignedAndHex)
{
    std::string text;
    AppendUnsigned(text, 0);
    text += '|';
    AppendUnsigned(text, 4294967295u);
    text += '|';
    AppendHex(text, 0);
    text += '|';
    AppendHex(text, 0xBu);
    text += '|';
    AppendHex(text, 0xDEADBEEFu);
    EXPECT_EQ(text, "0|4294967295|0x0|0xB|0xDEADBEEF");
    EXPECT_EQ(UnsignedText(18446744073709551615u), "18446744073709551615");
    EXPECT_EQ(HexText(0x9u), "0x9");
}

// Expects the C-locale texts, including the tie to even 0.125 → "0.12". "1234.568" has 8
// characters, so a width of 10 puts two spaces in front.
TEST(NumberTextTest, NumbersKeepTheDecimalPointUnderACommaLocale)
{
    CommaLocale locale;
    KLF_NEED_COMMA_LOCALE(locale);
    EXPECT_EQ(FixedText(205.04, 1), "205.0");
    EXPECT_EQ(FixedText(0.125, 2), "0.12");
    EXPECT_EQ(FixedText(1234.5678, 3, 10), "  1234.568");
}

}  // namespace
