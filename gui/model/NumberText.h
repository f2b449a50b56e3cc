#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Number texts of every page of the window, in the C form (a decimal point, never a comma)
// whatever locale the process runs in. Fixed-point texts round as printf does in the C locale:
// to the nearest of the value's exact binary form, an exact half to the even digit (2.5 -> "2",
// 0.125 -> "0.12"), so a page shows what the console's CSV logs print for the same reading.

// A value that is not a number prints as this, in every fixed-point text.
inline constexpr std::string_view kNaNText = "nan";
// Infinities print as these.
inline constexpr std::string_view kInfinityText = "inf";
inline constexpr std::string_view kMinusInfinityText = "-inf";

// "%<width>.<precision>f": padded with blanks on the left to `width` characters.
void AppendFixed(std::string& out, double value, int precision, int width = 0);
std::string FixedText(double value, int precision, int width = 0);

// "%u"
void AppendUnsigned(std::string& out, uint64_t value);
std::string UnsignedText(uint64_t value);

// "0x%X"
void AppendHex(std::string& out, uint32_t value);
std::string HexText(uint32_t value);
