#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <optional>
#include <string>
#include <thread>

#include "support/KlfProcess.h"
#include "platform/posix/ProcessIdentity.h"
#include "support/TempFolder.h"
#include "workloads/WorkloadArgs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the threads of a process got from the scheduler so far, summed over them (nanoseconds).
struct SchedulerTimes {
    uint64_t onCpu = 0;
    uint64_t waiting = 0;  // runnable, but waiting for a CPU
};

std::optional<SchedulerTimes> ReadSchedulerTimes(pid_t pid)
{
    SchedulerTimes times;
    std::error_code ec;
    bool any = false;
    // Threads come and go while the folder is read: one that vanished reads empty and is skipped.
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::istringstream stat(platform::ReadProcFile(it->path() / "schedstat"));
        uint64_t onCpu = 0, waiting = 0;
        if (stat >> onCpu >> waiting) {
            times.onCpu += onCpu;
            times.waiting += waiting;
            any = true;
        }
    }
    return any ? std::optional(times) : std::nullopt;
}

// How busy a workload kept the processor over a window.
struct LoadShare {
    double ofWall = 0;       // CPU time over the window: load on the machine can only lower it
    double ofRunnable = 0;   // CPU time over the part of the window it was not kept waiting by others
};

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
// workload's own CPU time shows whether its duty cycle follows the level.
TEST_F(WorkloadLoadTest, CpuTimeFollowsThePowerLevel)
{
    BackgroundProcess low = Start(20, 0);
    BackgroundProcess high = Start(80, 1);
    ASSERT_TRUE(low.Started() && high.Started());
    std::this_thread::sleep_for(300ms);  // past the start-up and the first period
    const auto t0 = std::chrono::steady_clock::now();
    const auto low0 = ReadSchedulerTimes(low.Pid());
    const auto high0 = ReadSchedulerTimes(high.Pid());
    std::this_thread::sleep_for(1200ms);
    const auto low1 = ReadSchedulerTimes(low.Pid());
    const auto high1 = ReadSchedulerTimes(high.Pid());
    const double wall = static_cast<double>(std::chrono::nanoseconds(std::chrono::steady_clock::now() - t0).count());
    ASSERT_TRUE(low0 && high0 && low1 && high1) << "a workload ended early";
    ASSERT_TRUE(low.Running() && high.Running());

    auto share = [wall](const SchedulerTimes& from, const SchedulerTimes& to) {
        const double onCpu = static_cast<double>(to.onCpu - from.onCpu);
        const double runnable = wall - static_cast<double>(to.waiting - from.waiting);
        return LoadShare{onCpu / wall, runnable > 0 ? onCpu / runnable : 1.0};
    };
    const LoadShare at20 = share(*low0, *low1);
    const LoadShare at80 = share(*high0, *high1);
    // Bounds a loaded machine cannot cross the wrong way: waiting for a CPU only lowers the share
    // of the wall time, and the share of the runnable time leaves the waiting out (the duty cycle
    // also makes up in the next period what it lost in one).
    EXPECT_LE(at20.ofWall, 0.35) << "level 20";
    EXPECT_GE(at20.ofRunnable, 0.05) << "level 20";
    EXPECT_GE(at80.ofRunnable, 0.50) << "level 80";
    EXPECT_GT(at80.ofRunnable, at20.ofRunnable + 0.2);
}

}  // namespace
