/*
 * Appends locale-free text for numbers (fixed-point, unsigned decimal and 0x-prefixed uppercase
 * hex) to a caller's string, with a fresh-string wrapper for each. The padding of a fixed-point
 * number counts and shifts only the part this call appended.
 */
#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

void AppendFixed(std::string& out, double value, int precision, int width)
{
    const size_t start = out.size();
    if (std::isnan(value)) {
        out += kNaNText;
    } else if (std::isinf(value)) {
        // NaN and the infinities are written as fixed texts, since these values are not formatted
        // through to_chars here.
        out += value > 0 ? kInfinityText : kMinusInfinityText;
    } else {
        // The largest double has 309 integer digits.
        char text[400];
        const auto result =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::clamp(precision, 0, 40));
        out.append(text, result.ptr);
    }
    const size_t length = out.size() - start;
    if (width > 0 && length < static_cast<size_t>(width))
        out.insert(start, static_cast<size_t>(width) - length, ' ');
}

std::string FixedText(double value, int precision, int width)
{
    std::string text;
    AppendFixed(text, value, precision, width);
    return text;
}

void AppendUnsigned(std::string& out, uint64_t value)
{
    char text[24];
    // The largest uint64_t has 20 digits, which fits in 24 characters.
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

std::string UnsignedText(uint64_t value)
{
    std::string text;
    AppendUnsigned(text, value);
    return text;
}

void AppendHex(std::string& out, uint32_t value)
{
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value, 16);
    // to_chars writes hex digits in lowercase, so a through f are raised to uppercase; for
    // example, 255 gives "0xFF".
    std::transform(text, result.ptr, text, [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    out += "0x";
    out.append(text, result.ptr);
}

std::string HexText(uint32_t value)
{
    std::string text;
    AppendHex(text, value);
    return text;
}
