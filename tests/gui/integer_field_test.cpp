/*
 * Runs CheckIntegerField over a table of texts and IntegerFieldRule values. Each case gives the
 * expected message, where an empty message means the text was accepted, and its value is compared
 * only then. The rule's first two fields are the range the message names, and the third is the
 * character limit it names. Each rejected text gets one message, so the cases also fix the order
 * of checks. The length check comes before the number check ("abcdefg" with limit 6), and the
 * number check comes before the range check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/model/IntegerField.h"

namespace {

TEST(IntegerFieldTest, AcceptsWholeNumbersInRangeAndNamesTheFirstFault)
{
    // Range 1..15000 with at most 5 characters.
    const IntegerFieldRule preSync{1, 15000, 5};
    struct Case {
        std::string text;
        IntegerFieldRule rule;
        std::string message;
        int value;
    };
    // Surrounding blanks and one leading plus are accepted. "99999999999" does not fit an int and
    // is reported as no integer, while 2147483647 fits and gets the range message. Length counts
    // characters: five two-byte é or five four-byte emoji pass the limit of 5 and fail only as
    // non-integers, while six é fail on length.
    const std::vector<Case> cases = {
        {"5000", preSync, "", 5000},
        {"1", preSync, "", 1},
        {"15000", preSync, "", 15000},
        {" 42 ", preSync, "", 42},
        {"+7", preSync, "", 7},
        {"-3", {-5, 5, 6}, "", -3},
        {"0", preSync, "Enter an integer between 1 and 15000.", 0},
        {"16000", preSync, "Enter an integer between 1 and 15000.", 0},
        {"-1", {0, 30000, 6}, "Enter an integer between 0 and 30000.", 0},
        {"", preSync, "Enter an integer.", 0},
        {"   ", preSync, "Enter an integer.", 0},
        {"abc", preSync, "Enter an integer.", 0},
        {"12a", preSync, "Enter an integer.", 0},
        {"1.5", preSync, "Enter an integer.", 0},
        {"+-4", preSync, "Enter an integer.", 0},
        {"-", preSync, "Enter an integer.", 0},
        {"99999999999", {0, 1000, 0}, "Enter an integer.", 0},
        {"2147483647", {0, 1000, 0}, "Enter an integer between 0 and 1000.", 0},
        {"123456", preSync, "Enter no more than 5 characters.", 0},
        {"abcdefg", {0, 1000, 6}, "Enter no more than 6 characters.", 0},
        // Non-ASCII text: its characters count, not its bytes.
        {"\u00e9\u00e9\u00e9", preSync, "Enter an integer.", 0},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9", preSync, "Enter an integer.", 0},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", preSync, "Enter no more than 5 characters.", 0},
        {"\u20ac\u20ac\u20ac\u20ac\u20ac", preSync, "Enter an integer.", 0},
        {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", preSync, "Enter an integer.", 0},
        {"\uff11\uff12", preSync, "Enter an integer.", 0},  // full-width digits are no number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        // The value is meaningful only when Ok() is true, so it is checked only then.
        const IntegerFieldCheck check = CheckIntegerField(c.text, c.rule);
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.Ok(), c.message.empty());
        if (check.Ok())
            EXPECT_EQ(check.value, c.value);
    }
}

}  // namespace
