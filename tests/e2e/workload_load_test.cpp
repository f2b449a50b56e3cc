#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <optional>
#include <string>
#include <thread>

#include "support/KlfProcess.h"
#include "platform/posix/ProcessIdentity.h"
#include "platform/posix/UrgentSection.h"
#include "support/TempFolder.h"
#include "workloads/WorkloadArgs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the threads of a process got from the scheduler so far, summed over them (nanoseconds).
struct SchedulerTimes {
    uint64_t onCpu = 0;
    uint64_t waiting = 0;  // runnable, but waiting for a CPU
    int threads = 0;
};

std::optional<SchedulerTimes> ReadSchedulerTimes(pid_t pid)
{
    SchedulerTimes times;
    std::error_code ec;
    // Threads come and go while the folder is read: one that vanished reads empty and is skipped.
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::istringstream stat(platform::ReadProcFile(it->path() / "schedstat"));
        uint64_t onCpu = 0, waiting = 0;
        if (stat >> onCpu >> waiting) {
            times.onCpu += onCpu;
            times.waiting += waiting;
            ++times.threads;
        }
    }
    return times.threads > 0 ? std::optional(times) : std::nullopt;
}

// How a workload used a window.
struct LoadShare {
    double ofWall = 0;   // its CPU time over the window
    double granted = 1;  // of the time it was runnable, the part it ran: what the machine let it have
};

LoadShare ShareOver(const SchedulerTimes& from, const SchedulerTimes& to, double wall)
{
    const double onCpu = static_cast<double>(to.onCpu - from.onCpu);
    const double runnable = onCpu + static_cast<double>(to.waiting - from.waiting);
    return {onCpu / wall, runnable > 0 ? onCpu / runnable : 1.0};
}

int Percent(double share)
{
    return static_cast<int>(share * 100 + 0.5);
}

class WorkloadLoadTest : public ::testing::Test {
protected:
    TempFolder folder{"klf-duty"};
    fs::path workload;

    void SetUp() override
    {
        if (!fs::exists(BinDir() / "ravcore"))
            GTEST_SKIP() << "KLF_BIN_DIR does not hold the workloads";
        // A name of its own: runs beside this one on a shared host end leftover workloads by name.
        workload = folder.Path() / "dutyload";
        fs::copy_file(BinDir() / "ravcore", workload);
        if (!ReadSchedulerTimes(getpid()))
            GTEST_SKIP() << "this kernel keeps no scheduler statistics";
    }
    // ravcore running CPU test 3 at `level` on logical processor 0:`bit` of the simulated machine.
    BackgroundProcess Start(int level, int bit)
    {
        return BackgroundProcess(workload,
                                 {kWorkloadTag, "0", "0", std::to_string(bit), "0", "1", std::to_string(level), "3",
                                  "0", "0", "0", std::to_string(bit)},
                                 {{"KLF_MACHINE", "sim"}});
    }
};

// The simulated machine takes the level a workload declares, not the load it makes, so only the
// workload's own CPU time shows whether its duty cycle follows the level. A workload kept from its
// CPU makes up the loss in the next period, and one that gets less than its level stays busy all
// the time: starved, levels 20, 80 and an ignored level all look alike. So the workloads run at
// real-time priority where the system allows it: no ordinary load takes their CPUs from them then.
TEST_F(WorkloadLoadTest, CpuTimeFollowsThePowerLevel)
{
    // Spawned under it, a workload and its threads inherit the policy.
    platform::UrgentSection urgent;
    BackgroundProcess low = Start(20, 0);
    BackgroundProcess high = Start(80, 1);
    urgent.End();
    ASSERT_TRUE(low.Started() && high.Started());
    // The window opens once both load threads run: a loaded machine may start them late (60 s is
    // only the bound of a workload that never does).
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    for (const BackgroundProcess* p : {&low, &high}) {
        std::optional<SchedulerTimes> times;
        while (p->Running() && (!(times = ReadSchedulerTimes(p->Pid())) || times->threads < 2)) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "a workload never started its load thread";
            std::this_thread::sleep_for(10ms);
        }
    }
    std::this_thread::sleep_for(300ms);  // past their first periods
    const auto t0 = std::chrono::steady_clock::now();
    const auto low0 = ReadSchedulerTimes(low.Pid());
    const auto high0 = ReadSchedulerTimes(high.Pid());
    std::this_thread::sleep_for(1200ms);
    const auto low1 = ReadSchedulerTimes(low.Pid());
    const auto high1 = ReadSchedulerTimes(high.Pid());
    const double wall = static_cast<double>(std::chrono::nanoseconds(std::chrono::steady_clock::now() - t0).count());
    ASSERT_TRUE(low0 && high0 && low1 && high1) << "a workload ended early";
    ASSERT_TRUE(low.Running() && high.Running());

    const LoadShare at20 = ShareOver(*low0, *low1, wall);
    const LoadShare at80 = ShareOver(*high0, *high1, wall);
    // Granted less than its level, a workload stays busy and takes what it is given.
    EXPECT_NEAR(at80.ofWall, std::min(0.80, at80.granted), 0.15) << "level 80";
    // Granted little more than 20 %, a workload that ignores its level looks just like this one.
    if (at20.granted < 0.4)
        GTEST_SKIP() << "the level-20 workload was kept waiting for its CPU (ran " << Percent(at20.granted)
                     << " % of its runnable time; real-time priority "
                     << (urgent.Raised() ? "granted" : std::string("refused: ") + std::strerror(urgent.Error()))
                     << "): its duty cycle does not show";
    EXPECT_NEAR(at20.ofWall, 0.20, 0.10) << "level 20";
}

}  // namespace
