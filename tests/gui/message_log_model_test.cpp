/*
 * Tests MessageLogModel. AddLine stores a line as a colour byte, a 0x02 byte, a local time prefix
 * and the text with line breaks turned into spaces. Adding to a full list drops its oldest lines
 * first. CopyText and SaveToFile give the lines without colour bytes, each ending in CRLF.
 * ResetContent empties the list. FixedTime and Stored build the expected time prefix and stored
 * form for a fixed local time.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gui/model/MessageLogModel.h"

namespace {

// 2026-01-02 03:04:05 local time.
std::chrono::system_clock::time_point FixedTime()
{
    // tm_year counts from 1900 and tm_mon from 0, so this is 2 January 2026. With tm_isdst -1,
    // mktime decides daylight saving itself.
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

const std::string kPrefix = "2026-01-02 03:04:05 ";

std::string Stored(int foreground, const std::string& text)
{
    // Colour byte, then the 0x02 byte, then the time prefix and the text.
    return std::string(1, static_cast<char>(foreground)) + '\x02' + kPrefix + text;
}

TEST(MessageLogModelTest, StoredLineHasColourTimeAndTextWithoutLineBreaks)
{
    struct Case {
        int colour;
        std::string text;
        std::string stored;
    };
    // "\r\n" becomes two spaces and a trailing "\n" one space, while tabs stay. Colours 0 through
    // 24 are kept as given. 25, 30 and -1 are stored as 1.
    const Case cases[] = {
        {22, "a\r\nb", Stored(22, "a  b")},
        {24, "CPU:00 CORE:01 LP:00 Process - x\n", Stored(24, "CPU:00 CORE:01 LP:00 Process - x ")},
        {1, "plain\ttab", Stored(1, "plain\ttab")},
        {0, "", Stored(0, "")},
        {30, "too high", Stored(1, "too high")},
        {25, "just past the table", Stored(1, "just past the table")},
        {-1, "negative", Stored(1, "negative")},
    };
    MessageLogModel model;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        // AddLine returns the new line's index, and TopIndex moves to the newest line.
        EXPECT_EQ(model.AddLine(cases[i].colour, cases[i].text, FixedTime()), static_cast<int>(i));
        EXPECT_EQ(model.Line(i), cases[i].stored);
        EXPECT_EQ(model.TopIndex(), static_cast<int>(i));
    }
}

TEST(MessageLogModelTest, FullListDropsItsOldestLines)
{
    struct Case {
        size_t limit;
        int firstKeptNumber;  // -1: the new line is refused
        size_t countAfter;
    };
    const Case cases[] = {
        {100, 40, 61},  // 40 oldest go
        {40, 40, 1},
        {10, 9, 2},     // fewer than 40: all but one go
        {2, 1, 2},
        {1, -1, 1},     // fewer than 2 lines: refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        MessageLogModel model(c.limit);
        for (size_t i = 0; i < c.limit; ++i)
            ASSERT_EQ(model.AddLine(1, "line " + std::to_string(i), FixedTime()), static_cast<int>(i));
        // The list is exactly full here, so this add triggers the drop.
        const int index = model.AddLine(22, "new", FixedTime());
        EXPECT_EQ(model.Count(), c.countAfter);
        if (c.firstKeptNumber < 0) {
            EXPECT_LT(index, 0);
            EXPECT_EQ(model.Line(0), Stored(1, "line 0"));
            continue;
        }
        EXPECT_EQ(index, static_cast<int>(c.countAfter - 1));
        EXPECT_EQ(model.Line(c.countAfter - 1), Stored(22, "new"));
        if (c.countAfter > 1) {
            EXPECT_EQ(model.Line(0), Stored(1, "line " + std::to_string(c.firstKeptNumber)));
        }
    }
}

TEST(MessageLogModelTest, CopyGivesSelectedLinesInListOrderWithBlanksForTabs)
{
    MessageLogModel model;
    model.AddLine(1, "first\tline", FixedTime());
    model.AddLine(22, "second", FixedTime());
    model.AddLine(24, "third", FixedTime());
    model.AddLine(1, "fourth", FixedTime());
    // Indices {3, 0, 1} come out in list order 0, 1, 3. The tab becomes a space, and each line
    // loses its colour byte and ends in CRLF.
    EXPECT_EQ(model.CopyText({3, 0, 1}),
              kPrefix + "first line\r\n" + kPrefix + "second\r\n" + kPrefix + "fourth\r\n");
    EXPECT_EQ(model.CopyText({}), "");
}

TEST(MessageLogModelTest, SaveWritesEveryLineWithCrLfAndKeepsTabs)
{
    MessageLogModel model;
    model.AddLine(1, "a\tb", FixedTime());
    model.AddLine(24, "c", FixedTime());
    // The process id keeps the temporary name apart from other test processes.
    const auto path = std::filesystem::temp_directory_path() / ("klf_msglog_" + std::to_string(::getpid()) + ".log");
    // 0 means the save worked. On failure the return is an errno value, here ENOENT (2) for a
    // missing folder, which SaveErrorText shows as "ERR:2".
    ASSERT_EQ(model.SaveToFile(path), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    EXPECT_EQ(content, kPrefix + "a\tb\r\n" + kPrefix + "c\r\n");

    const int error = model.SaveToFile("/nonexistent-folder/x.log");
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(MessageLogModel::SaveErrorText(error), "Log file open error (ERR:2).");
}

TEST(MessageLogModelTest, ResetEmptiesTheList)
{
    MessageLogModel model;
    // Called without a time point, since this test checks only the count and indices.
    model.AddLine(1, "x");
    model.ResetContent();
    EXPECT_EQ(model.Count(), 0u);
    // An empty list reports TopIndex -1, and the next line starts again at index 0.
    EXPECT_EQ(model.TopIndex(), -1);
    EXPECT_EQ(model.AddLine(1, "y"), 0);
}

}  // namespace
