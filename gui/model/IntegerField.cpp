/*
 * Checks the text of an integer edit field against an IntegerFieldRule, stopping at the first
 * failed test and returning that test's message, or the parsed value when every test passes.
 */
#include "IntegerField.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Both numbers are always passed to snprintf; a format that uses only one ignores the second.
std::string Format(const char* format, int a, int b = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Characters of UTF-8 text: every byte but the continuation bytes 10xxxxxx starts one.
size_t CharacterCount(std::string_view text)
{
    size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

IntegerFieldCheck CheckIntegerField(std::string_view text, const IntegerFieldRule& rule)
{
    IntegerFieldCheck check;
    // Length is counted on the untrimmed text, blanks included; a maxChars of 0 or less turns this
    // test off.
    if (rule.maxChars > 0 && CharacterCount(text) > static_cast<size_t>(rule.maxChars)) {
        check.message = Format("Enter no more than %d characters.", rule.maxChars);
        return check;
    }
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Digits only after the sign: from_chars would take a second sign itself.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())) || error != std::errc() ||
        end != text.data() + text.size() || magnitude > 2147483648LL) {
        check.message = "Enter an integer.";
        return check;
    }
    // The magnitude may reach 2147483648 so that -2147483648 parses; a plus sign with that
    // magnitude still fails the range test, because it exceeds any int maximum.
    const long long value = negative ? -magnitude : magnitude;
    if (value < rule.min || value > rule.max) {
        check.message = Format("Enter an integer between %d and %d.", rule.min, rule.max);
        return check;
    }
    check.value = static_cast<int>(value);
    return check;
}
