#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/posix/UrgentSection.h"
#include "support/ThreadScheduling.h"

namespace {

// On a thread of its own with a nice value of its own, which the section must give back.
TEST(UrgentSectionTest, RaisesToRealTimeOrSaysWhyAndPutsTheThreadBackAsItWas)
{
    std::thread([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 3), 0);
        const Scheduling before = CurrentScheduling();
        ASSERT_EQ(before.policy, SCHED_OTHER);
        {
            const platform::UrgentSection urgent;
            if (urgent.Raised()) {
                EXPECT_EQ(urgent.Error(), 0);
                EXPECT_EQ(CurrentScheduling().policy, SCHED_FIFO);
            } else {
                EXPECT_NE(urgent.Error(), 0) << "a refusal must say why";
                EXPECT_EQ(CurrentScheduling().policy, SCHED_OTHER);
            }
        }
        const Scheduling after = CurrentScheduling();
        EXPECT_EQ(after.policy, before.policy);
        EXPECT_EQ(after.nice, before.nice);
    }).join();
}

// End gives the policy back at once; whatever the thread does after it, the section's end
// leaves alone.
TEST(UrgentSectionTest, EndPutsThePolicyBackAtOnceAndTheSectionsEndLeavesTheThreadAlone)
{
    std::thread([] {
        const Scheduling before = CurrentScheduling();
        ASSERT_EQ(before.policy, SCHED_OTHER);
        {
            platform::UrgentSection urgent;
            urgent.End();
            EXPECT_EQ(CurrentScheduling().policy, SCHED_OTHER);
            EXPECT_EQ(CurrentScheduling().nice, before.nice);
            const sched_param none{};
            ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_BATCH, &none), 0);
        }
        EXPECT_EQ(CurrentScheduling().policy, SCHED_BATCH) << "restored twice";
    }).join();
}

}  // namespace
