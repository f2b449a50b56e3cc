#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "workloads/LoadThread.h"
#include "support/ThreadScheduling.h"

namespace {

// What the load thread saw: in its start gate, and in its first quantum (with whether its start
// was stamped by then).
struct Seen {
    std::atomic<int> gatePolicy{-1};
    std::atomic<int> loadPolicy{-1};
    std::atomic<int> loadNice{99};
    std::atomic<bool> loaded{false};
};

// A released workload waits for its "GO" at real-time priority (or says why not) and runs its
// load back at its own policy and nice value; one started without a gate is never raised.
TEST(LoadThreadTest, ReleasedLoadWaitsAtRealTimePriorityAndLoadsAtItsOwn)
{
    for (const bool gated : {true, false}) {
        SCOPED_TRACE(gated);
        std::thread([gated] {
            ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 4), 0);
            Seen seen;
            auto quantum = [&seen] {
                if (seen.loaded.exchange(true))
                    return;
                const Scheduling now = CurrentScheduling();
                seen.loadNice = now.nice;
                seen.loadPolicy = now.policy;
            };
            std::function<bool()> gate;
            if (gated)
                gate = [&seen] {
                    seen.gatePolicy = CurrentScheduling().policy;
                    return true;
                };
            LoadThread load(0, 0, -1, 100, quantum, gate);
            ASSERT_TRUE(load.WaitStarted());
            EXPECT_GT(load.StartedAt(), 0.0);
            while (!seen.loaded)
                std::this_thread::yield();
            EXPECT_EQ(seen.loadPolicy, SCHED_OTHER);
            EXPECT_EQ(seen.loadNice, 4);
            if (!gated)
                EXPECT_EQ(load.UrgentRefusal(), 0);
            else if (load.UrgentRefusal() == 0)
                EXPECT_EQ(seen.gatePolicy, SCHED_FIFO);
            else
                EXPECT_EQ(seen.gatePolicy, SCHED_OTHER) << "refused: " << load.UrgentRefusal();
        }).join();
    }
}

// A gate that refuses (the pipe closed without "GO") starts no load and leaves no stamp.
TEST(LoadThreadTest, RefusedGateStartsNoLoad)
{
    std::atomic<bool> loaded{false};
    LoadThread load(0, 0, -1, 100, [&loaded] { loaded = true; }, [] { return false; });
    EXPECT_FALSE(load.WaitStarted());
    EXPECT_EQ(load.StartedAt(), 0.0);
    EXPECT_FALSE(loaded);
}

}  // namespace
