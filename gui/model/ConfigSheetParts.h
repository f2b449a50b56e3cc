#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include "IntegerField.h"

// What the CPU and memory configuration sheets share: integer-field ranges and the check of a
// field's text, the first bad field of a page, the power-level list and the core-tree texts.

// The range an integer edit accepts: its value and how many characters it may hold.
using FieldRange = IntegerFieldRule;

// Checks the text of an integer field against its range: the message to show, or an empty
// text when the field is fine. The GUI passes the program's shared field validator.
using FieldCheck = std::function<std::string(const std::string& text, const FieldRange& range)>;
// The program's shared integer-field validator as a FieldCheck.
FieldCheck IntegerFieldValidator();

// The first bad field of a sheet: the page it is on, the control id and the message.
struct FieldFailure {
    size_t page = 0;
    int controlId = 0;
    std::string message;
};

// The value of a field text that passed its check; `fallback` for anything unreadable.
int FieldValue(const std::string& text, int fallback);

// The six power levels of the CPU and memory socket pages, in list order.
struct PowerLevelEntry {
    const char* text;
    int level;
};
extern const std::array<PowerLevelEntry, 6> kPowerLevels;
// The list index that shows `level`: 0 for any level not in the list.
int SelectPowerLevel(int level);
// The level the list index stands for: 100 for index 0 and for no selection (-1).
int GetSelectedPowerLevel(int index);

// The core trees: one group item over one check-box item per core.
inline constexpr const char* kAllCoresItemText = "Check this to select all cores";
// " Core %d".
std::string CoreItemText(int core);
