// How ravcore holds its power level, and what share of its busy time the kernel takes. For
// each level ravcore runs on one host CPU; its CPU time over a window is compared with the
// level, and the kernel's part of it with the same part of the least loop that holds the
// level (the same work quantum, one sleep a period, nothing else), measured in the same run on
// the same CPU: the floor any thread that sleeps has here.
// Both the scalar mix (CPU test 3) and the mix of the TDP tests (1 and 2, what the main job
// runs) are measured. Targets: duty within 0.5 points of the level, kernel share at most 1 %.
// The kernel splits CPU time into user and system in clock ticks, so the window holds about
// 5 s of busy time, 500 ticks at 100 per second, for a resolution of 0.2 % (reported as
// kernel_resolution_pct), unless --ravcore_busy_seconds=N says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/PrivateWorkload.h"
#include "platform/posix/ChildProcess.h"
#include "platform/posix/HostAffinity.h"
#include "workloads/CpuKernels.h"

namespace {

double theBusySeconds = 5.0;

constexpr int kScalarTest = 3;  // runs on every host
constexpr int kTdpTest = 1;     // the TDP mix (scalar where the host lacks AVX2 FMA)

struct CpuTimes {
    double user = 0;    // seconds
    double system = 0;  // seconds
    double onCpu = 0;   // seconds, from the scheduler (exact)
};

// utime and stime (fields 14 and 15) of a /proc stat line, in seconds.
void AddStat(const std::filesystem::path& stat, CpuTimes& t)
{
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15)
            stime = std::atoll(field.c_str());
    }
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    t.user += static_cast<double>(utime) / tick;
    t.system += static_cast<double>(stime) / tick;
}

void AddSchedstat(const std::filesystem::path& schedstat, CpuTimes& t)
{
    std::ifstream in(schedstat);
    long long ns = 0;
    if (in >> ns)
        t.onCpu += static_cast<double>(ns) / 1e9;
}

// Every thread of a process.
CpuTimes ProcessTimes(pid_t pid)
{
    CpuTimes t;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        AddStat(task.path() / "stat", t);
        AddSchedstat(task.path() / "schedstat", t);
    }
    return t;
}

CpuTimes ThreadTimes(pid_t tid)
{
    CpuTimes t;
    const std::filesystem::path task = "/proc/self/task/" + std::to_string(tid);
    AddStat(task / "stat", t);
    AddSchedstat(task / "schedstat", t);
    return t;
}

double KernelPercent(const CpuTimes& a, const CpuTimes& b)
{
    const double user = b.user - a.user;
    const double system = b.system - a.system;
    return user + system > 0 ? system / (user + system) * 100.0 : 0.0;
}

// What one clock tick of the split is worth in KernelPercent.
double KernelResolutionPercent(const CpuTimes& a, const CpuTimes& b)
{
    const double busy = (b.user - a.user) + (b.system - a.system);
    return busy > 0 ? 100.0 / (busy * static_cast<double>(::sysconf(_SC_CLK_TCK))) : 100.0;
}

int BenchCpu()
{
    return platform::HostCpuCount() - 1;
}

// Kernel share of the least a thread at this level can do, on the same CPU: the same quantum
// run for the level's share of each 100 ms period, then a sleep to the period's end, with no
// other call (level 100: a tight loop). The reference.
double LeastDutyLoopKernelPercent(int test, int level, double seconds)
{
    double percent = 0;
    std::thread worker([&] {
        using namespace std::chrono;
        platform::PinCurrentThreadToHostCpu(BenchCpu());
        std::string note;
        const auto quantum = MakeCpuQuantum(CpuMixForTest(test, HostHasAvx2Fma(), HostHasAvx512(), note));
        const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
        const CpuTimes a = ThreadTimes(tid);
        const auto end = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
        for (auto period = steady_clock::now(); period < end; period += milliseconds(100)) {
            while (steady_clock::now() < period + microseconds(1000 * level))
                quantum();
            if (level < 100)
                std::this_thread::sleep_until(period + milliseconds(100));
        }
        percent = KernelPercent(a, ThreadTimes(tid));
    });
    worker.join();
    return percent;
}

void BM_RavcorePowerLevel(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const int test = static_cast<int>(state.range(1));
    const double window = theBusySeconds * 100.0 / level;
    std::string note;
    state.SetLabel(CpuMixName(CpuMixForTest(test, HostHasAvx2Fma(), HostHasAvx512(), note)));
    for (auto _ : state) {
        const double reference = LeastDutyLoopKernelPercent(test, level, window);
        platform::ChildProcess child;
        const int rc = child.Start({PrivateWorkload("ravcore"), "QVN_DERO_KLF", "0", "0", "0", "0", "0", std::to_string(level),
                                    std::to_string(test), "0", "0", "0", std::to_string(BenchCpu())});
        if (rc != 0) {
            state.SkipWithError(("cannot start ravcore: " + std::string(std::strerror(rc))).c_str());
            return;
        }
        // Let it start and settle into its cycle before measuring.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const CpuTimes a = ProcessTimes(child.Pid());
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        const CpuTimes b = ProcessTimes(child.Pid());
        const auto wall1 = std::chrono::steady_clock::now();
        if (child.PeekExit()) {
            // Something else ended it (a leftover-workload kill of another run on this host).
            state.SkipWithError("ravcore ended during the window; run again on a quieter host");
            return;
        }
        child.Terminate();

        const double wall = std::chrono::duration<double>(wall1 - wall0).count();
        const double busy = (b.onCpu - a.onCpu) / wall * 100.0;
        const double kernel = KernelPercent(a, b);
        state.SetIterationTime(wall);
        state.counters["busy_pct"] = busy;
        state.counters["duty_error_pts"] = busy - level;
        state.counters["kernel_pct"] = kernel;
        state.counters["kernel_resolution_pct"] = KernelResolutionPercent(a, b);
        state.counters["ref_least_duty_loop_kernel_pct"] = reference;
        state.counters["duty_within_0.5"] = std::fabs(busy - level) <= 0.5 ? 1 : 0;
        state.counters["kernel_at_most_1pct"] = kernel <= 1.0 ? 1 : 0;
    }
}

BENCHMARK(BM_RavcorePowerLevel)
    ->ArgNames({"level", "test"})
    ->Args({10, kScalarTest})
    ->Args({25, kScalarTest})
    ->Args({50, kScalarTest})
    ->Args({75, kScalarTest})
    ->Args({90, kScalarTest})
    ->Args({100, kScalarTest})
    ->Args({50, kTdpTest})
    ->Args({100, kTdpTest})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--ravcore_busy_seconds=", 23) == 0)
            theBusySeconds = std::max(0.5, std::atof(argv[i] + 23));
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
