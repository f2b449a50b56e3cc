/*
 * Checks the run-time choices. Free functions give the list texts for 0–30 days, 0–23 hours and
 * 0–59 minutes, and turn a choice into seconds, where a nonzero loop flag gives 0. RunTimeModel
 * keeps days, hours, minutes and the loop flag consistent with each other. Choosing a nonzero time
 * clears the loop, leaving all three at zero ticks it again, and ticking the loop puts the lists
 * back to zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/model/RunTimeModel.h"

namespace {

TEST(RunTimeModelTest, ListEntriesAndSeconds)
{
    ASSERT_EQ(RunTimeDayEntries().size(), 31u);
    EXPECT_EQ(RunTimeDayEntries().back(), "30 Days");
    ASSERT_EQ(RunTimeHourEntries().size(), 24u);
    EXPECT_EQ(RunTimeHourEntries().front(), "0 Hours");
    ASSERT_EQ(RunTimeMinuteEntries().size(), 60u);
    EXPECT_EQ(RunTimeMinuteEntries()[59], "59 Minutes");

    // Seconds are ((days × 24 + hours) × 60 + minutes) × 60. For 30 days, 23 hours and 59 minutes
    // that is 743 hours, then 44639 minutes, then 2678340 seconds.
    EXPECT_EQ(RunTimeSeconds(0, 0, 1, 0), 60);
    EXPECT_EQ(RunTimeSeconds(0, 1, 0, 0), 3600);
    EXPECT_EQ(RunTimeSeconds(30, 23, 59, 0), ((30 * 24 + 23) * 60 + 59) * 60);
    // Any nonzero fourth argument gives 0 whatever the chosen time.
    EXPECT_EQ(RunTimeSeconds(2, 3, 4, 1), 0) << "looping runs until stopped";
}

// The state the dialog shows: the three list choices, the loop flag as stored, the check box, and
// the total text.
struct Shown {
    int days, hours, minutes, loop;
    bool ticked;
    std::string total;
};

// Uses EXPECT_EQ throughout, so every mismatched field is reported, not just the first.
void ExpectShown(const RunTimeModel& model, const Shown& expected)
{
    EXPECT_EQ(model.Days(), expected.days);
    EXPECT_EQ(model.Hours(), expected.hours);
    EXPECT_EQ(model.Minutes(), expected.minutes);
    EXPECT_EQ(model.LoopForever(), expected.loop);
    EXPECT_EQ(model.LoopTicked(), expected.ticked);
    EXPECT_EQ(model.TotalText(), expected.total);
}

// The constructor takes days, hours, minutes and the loop flag in that order. A looping start
// shows "Loop Forever"; otherwise the total text lists the three values.
TEST(RunTimeModelTest, DefaultsLoopForever)
{
    ExpectShown(RunTimeModel(0, 0, 0, 1), {0, 0, 0, 1, true, "Loop Forever"});
    ExpectShown(RunTimeModel(1, 2, 3, 0), {1, 2, 3, 0, false, "1 Days : 2 Hours : 3 Minutes"});
}

TEST(RunTimeModelTest, ChoosingATimeClearsTheLoopAndClearingItAtZeroTicksItAgain)
{
    RunTimeModel model(0, 0, 0, 1);
    model.SetHours(1);
    ExpectShown(model, {0, 1, 0, 0, false, "0 Days : 1 Hours : 0 Minutes"});
    model.SetHours(0);
    // The loop is ticked again, yet the total text now shows the zero time instead of "Loop
    // Forever".
    ExpectShown(model, {0, 0, 0, 1, true, "0 Days : 0 Hours : 0 Minutes"});
    // Clearing the loop is refused while days, hours and minutes are all 0.
    model.SetLoop(false);
    EXPECT_TRUE(model.LoopTicked()) << "all three at 0 tick the box again";
    EXPECT_EQ(model.LoopForever(), 1);
}

TEST(RunTimeModelTest, TickingTheLoopPutsTheListsBackToZero)
{
    // The lists show what is stored: no "2 Days" left on screen while 0 is stored.
    RunTimeModel model(0, 0, 0, 0);
    model.SetDays(2);
    model.SetMinutes(15);
    // Ticking the loop zeroes the days and minutes that were stored earlier and switches the total
    // text to "Loop Forever".
    model.SetLoop(true);
    ExpectShown(model, {0, 0, 0, 1, true, "Loop Forever"});
}

}  // namespace
