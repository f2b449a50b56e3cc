// How closely ravcore holds its power level: for each level from 50 to 100 it runs on one host
// CPU and its CPU time over a window is compared with the level. Target: within 2 points over
// 10 s. The window is 2 s unless --ravcore_seconds=N is given (10 for the target's check).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/ChildProcess.h"
#include "platform/posix/HostAffinity.h"

namespace {

double theWindowSeconds = 2.0;

// CPU time of every thread of a process, from the scheduler's statistics.
std::chrono::nanoseconds ProcessCpuTime(pid_t pid)
{
    std::chrono::nanoseconds total{0};
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long onCpu = 0;
        if (in >> onCpu)
            total += std::chrono::nanoseconds(onCpu);
    }
    return total;
}

void BM_RavcorePowerLevel(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const int cpu = platform::HostCpuCount() - 1;
    for (auto _ : state) {
        platform::ChildProcess child;
        const int rc = child.Start({"ravcore", "QVN_DERO_KLF", "0", "0", "0", "0", "0", std::to_string(level), "3", "0",
                                    "0", "0", std::to_string(cpu)});
        if (rc != 0) {
            state.SkipWithError(("cannot start ravcore: " + std::string(std::strerror(rc))).c_str());
            return;
        }
        // Let it start and settle into its cycle before measuring.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto cpu0 = ProcessCpuTime(child.Pid());
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(theWindowSeconds));
        const auto cpu1 = ProcessCpuTime(child.Pid());
        const auto wall1 = std::chrono::steady_clock::now();
        child.Terminate();

        const double wall = std::chrono::duration<double>(wall1 - wall0).count();
        const double busy = std::chrono::duration<double>(cpu1 - cpu0).count() / wall * 100.0;
        state.SetIterationTime(wall);
        state.counters["busy_pct"] = busy;
        state.counters["error_pts"] = busy - level;
        state.counters["within_2pts"] = std::fabs(busy - level) <= 2.0 ? 1 : 0;
    }
}

BENCHMARK(BM_RavcorePowerLevel)
    ->DenseRange(50, 100, 10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--ravcore_seconds=", 18) == 0)
            theWindowSeconds = std::max(0.5, std::atof(argv[i] + 18));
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
