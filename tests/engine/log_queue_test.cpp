/*
 * Tests the log line queue and the log mutex. A queue with capacity 3 keeps only the newest lines
 * and counts the older ones as dropped. Drain returns lines in order and empties the queue. Lines
 * from four threads all arrive through repeated drains, and a second lock on a held mutex gives up
 * after at least kWait.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/LogMutex.h"
#include "engine/LogQueue.h"

namespace {

TEST(LogQueueTest, DrainsInOrderAndDropsTheOldestWhenFull)
{
    CLogQueue queue(3);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(queue.AddLine(i, "line " + std::to_string(i)), 0);
    const auto lines = queue.Drain();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "line 2");
    EXPECT_EQ(lines[0].colourIndex, 2);
    EXPECT_EQ(lines[2].text, "line 4");
    EXPECT_EQ(queue.DroppedCount(), 2u);
    EXPECT_TRUE(queue.Drain().empty());
}

TEST(LogQueueTest, LinesFromManyThreadsAllArrive)
{
    CLogQueue queue;
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&queue, t] {
            for (int i = 0; i < 1000; ++i)
                queue.AddLine(24, std::to_string(t));
        });
    size_t total = 0;
    // Drains while the writers still run; a lost line would keep this loop going forever.
    while (total < 4000)
        total += queue.Drain().size();
    EXPECT_EQ(total, 4000u);
}

TEST(LogMutexTest, SecondTakerGivesUpAfterItsWait)
{
    CLogMutex mutex;
    CLogMutexLock first(mutex);
    ASSERT_TRUE(first.Locked());
    std::jthread other([&mutex] {
        const auto start = std::chrono::steady_clock::now();
        CLogMutexLock second(mutex);
        EXPECT_FALSE(second.Locked());
        EXPECT_GE(std::chrono::steady_clock::now() - start, CLogMutex::kWait);
    });
}

}  // namespace
