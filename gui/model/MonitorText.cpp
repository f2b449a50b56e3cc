/*
 * Formats Monitor cell numbers with std::to_chars, which ignores the process locale. MonitorFixed
 * first detects a value that lies exactly on a half at the last shown decimal and nudges it one
 * step away from zero, so that the tie rounds outward.
 */
#include "MonitorText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

// True when `value` lies exactly half-way between two numbers of `precision` decimals.
// Such a value has at most precision + 1 binary fraction digits, so it prints exactly with
// precision + 1 decimals, the last one a 5.
bool IsExactHalf(double value, int precision)
{
    int exponent = 0;
    // Example: 0.125 is 0.5 * 2^-3, so exponent is -2 and bits is 2^52, giving fractionDigits =
    // 55. Stripping 52 trailing zero bits leaves 3 fraction digits, which equals precision + 1 for
    // precision 2.
    const double mantissa = std::frexp(std::fabs(value), &exponent);
    if (mantissa == 0)
        return false;
    auto bits = static_cast<uint64_t>(std::ldexp(mantissa, 53));
    int fractionDigits = 53 - exponent;
    while (fractionDigits > 0 && (bits & 1u) == 0) {
        bits >>= 1;
        --fractionDigits;
    }
    if (fractionDigits != precision + 1)
        return false;
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision + 1);
    return result.ec == std::errc() && result.ptr[-1] == '5';
}

}  // namespace

std::string MonitorFixed(double value, int precision, int width)
{
    if (precision < 0)
        precision = 0;
    if (std::isfinite(value) && IsExactHalf(value, precision))
        value = std::nextafter(value, std::copysign(std::numeric_limits<double>::infinity(), value));
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    // A failed conversion prints "0", and width only pads on the left, never truncating.
    std::string s = result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
    if (width > 0 && s.size() < static_cast<size_t>(width))
        s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

std::string FormatBandwidth(double mbPerSecond)
{
    // Example: 1500 prints "1.5 GB", while exactly 1000 is not above 1000 and prints "1000.0 MB".
    if (mbPerSecond > 1000)
        return MonitorFixed(mbPerSecond / 1000, 1) + " GB";
    return MonitorFixed(mbPerSecond, 1) + " MB";
}

std::string MonitorUnsigned(unsigned value)
{
    return std::to_string(value);
}

std::string MonitorHex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}
