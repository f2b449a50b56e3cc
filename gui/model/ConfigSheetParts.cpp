/*
 * Shared helpers of the CPU and memory sheets: an adapter from the integer-field check to a
 * FieldCheck, reading the number of a checked field, and mapping power levels to list indexes and
 * back.
 */
#include "ConfigSheetParts.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "IntegerField.h"
#include "platform/Format.h"

const std::array<PowerLevelEntry, 6> kPowerLevels = {{
    {"100 %", 100}, {" 90 %", 90}, {" 80 %", 80}, {" 70 %", 70}, {" 60 %", 60}, {" 50 %", 50},
}};

FieldCheck IntegerFieldValidator()
{
    return [](const std::string& text, const FieldRange& range) {
        return CheckIntegerField(text, range).message;
    };
}

// Reads a base-10 number with strtol. No digits, a value outside long (ERANGE) or one outside int
// each give `fallback`, and text after the digits is ignored, so "42" gives 42 and "x" gives the
// fallback.
int FieldValue(const std::string& text, int fallback)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return fallback;
    return static_cast<int>(value);
}

// Starts at 1 because index 0 is also the fallback: 100 and any unlisted level, such as 75, both
// give 0.
int SelectPowerLevel(int level)
{
    for (size_t i = 1; i < kPowerLevels.size(); ++i)
        if (kPowerLevels[i].level == level)
            return static_cast<int>(i);
    return 0;
}

int GetSelectedPowerLevel(int index)
{
    if (index >= 1 && index < static_cast<int>(kPowerLevels.size()))
        return kPowerLevels[static_cast<size_t>(index)].level;
    return 100;
}

std::string CoreItemText(int core)
{
    return FormatString(" Core %d", core);
}
