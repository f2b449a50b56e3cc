#pragma once
#include <string>
#include <string_view>

// What an integer edit field accepts: a whole number from `min` to `max`, typed in at most
// `maxChars` characters.
struct IntegerFieldRule {
    int min = 0;
    int max = 0;
    int maxChars = 0;
};

// The outcome of checking one field: `message` is empty when the text is accepted, and then
// `value` holds the number; otherwise it is the text shown to the user.
struct IntegerFieldCheck {
    std::string message;
    int value = 0;

    bool Ok() const { return message.empty(); }
};

// Checks `text` in the order the dialogs exchange their data: the length first ("Enter no more
// than %d characters."), then the number ("Enter an integer."), then the range ("Enter an
// integer between %d and %d."). Blanks around the number and a sign are allowed. The text is
// UTF-8; its length is counted in characters, not bytes.
IntegerFieldCheck CheckIntegerField(std::string_view text, const IntegerFieldRule& rule);
