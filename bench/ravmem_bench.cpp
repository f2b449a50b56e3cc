// ravmem's sweep against references measured in the same run on the same host CPU.
//
// BM_RavmemSweepInDutyLoop: the sweep as ravmem runs it, inside its duty cycle at a power level,
// against the same sweep in a tight loop; both as bytes per second of the thread's CPU time,
// in alternating rounds, medians compared. Target: at least 97 % at every level.
//
// BM_RavmemAgainstTriad: the ravmem program at 100 % against a plain STREAM-style triad
// compiled here. Target: the read/write sweep (test 3) reaches at least 90 % of the triad.
// Triad bytes are counted as STREAM counts them (24 per element); ravmem counts bytes read
// plus bytes written.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/ChildProcess.h"
#include "platform/posix/HostAffinity.h"
#include "workloads/DutyCycle.h"
#include "workloads/MemoryKernels.h"
#include "workloads/MemoryRegion.h"

namespace {

constexpr size_t kTriadElements = 16 * 1024 * 1024;  // 128 MB per array, far beyond any cache
constexpr int kBlockMB = 256;

// MB/s (10^6 bytes) of the triad a = b + s * c on the given host CPU, over about a second.
double TriadBandwidth(int cpu)
{
    double rate = 0.0;
    std::thread worker([&] {
        platform::PinCurrentThreadToHostCpu(cpu);
        std::vector<double> a(kTriadElements, 0.0), b(kTriadElements, 1.0), c(kTriadElements, 2.0);
        const double s = 3.0;
        size_t passes = 0;
        const auto start = std::chrono::steady_clock::now();
        std::chrono::duration<double> elapsed{0};
        do {
            for (size_t i = 0; i < kTriadElements; ++i)
                a[i] = b[i] + s * c[i];
            ++passes;
            elapsed = std::chrono::steady_clock::now() - start;
        } while (elapsed.count() < 1.0);
        benchmark::DoNotOptimize(a.data());
        rate = 24.0 * static_cast<double>(kTriadElements * passes) / 1e6 / elapsed.count();
    });
    worker.join();
    return rate;
}

// Starts ravmem on `cpu` and returns the bandwidth of its first progress line; 0 on failure.
double RavmemBandwidth(int cpu, int test, std::string& error)
{
    const std::string lp = std::to_string(cpu);
    // ravmem prints its bandwidth only when asked.
    ::setenv("KLF_WORKLOAD_PROGRESS", "1", 1);
    platform::ChildProcess child;
    const int rc = child.Start({"ravmem", "QVN_DERO_KLF", "0", "nopath", "0", "0", "0", "0", lp, "0", lp,
                                std::to_string(kBlockMB), "100", "0", std::to_string(test)});
    if (rc != 0) {
        error = "cannot start ravmem: " + std::string(std::strerror(rc));
        return 0.0;
    }
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        char buffer[256];
        const ssize_t n = child.ReadOutput(buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
            const auto unit = output.find(" MB/s");
            if (unit != std::string::npos) {
                const auto number = output.rfind(' ', unit - 1);
                return std::atof(output.c_str() + number + 1);
            }
            continue;
        }
        if (n == 0 || child.WaitForOutput(std::chrono::milliseconds(100)) == platform::ChildProcess::Event::Exited)
            break;
    }
    error = "ravmem gave no bandwidth: " + output;
    return 0.0;
}

void BM_RavmemAgainstTriad(benchmark::State& state)
{
    const int test = static_cast<int>(state.range(0));
    const int cpu = platform::HostCpuCount() - 1;
    for (auto _ : state) {
        const double triad = TriadBandwidth(cpu);
        std::string error;
        const double ravmem = RavmemBandwidth(cpu, test, error);
        if (ravmem <= 0.0) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["triad_MBps"] = triad;
        state.counters["ravmem_MBps"] = ravmem;
        state.counters["ratio"] = ravmem / triad;
        state.counters["at_least_90pct"] = ravmem >= 0.9 * triad ? 1 : 0;
    }
}

// Bytes per CPU-second of one sweep over `seconds`: in a tight loop (level 0) or in the duty
// cycle at `level`, on a thread pinned to `cpu`.
double SweepRate(MemorySweep& sweep, int cpu, int level, double seconds)
{
    double rate = 0;
    std::thread worker([&] {
        platform::PinCurrentThreadToHostCpu(cpu);
        const uint64_t bytes0 = sweep.BytesMoved();
        const auto cpu0 = ThreadCpuTime();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        if (level == 0) {
            while (std::chrono::steady_clock::now() < end)
                for (int i = 0; i < 64; ++i)
                    sweep.Step();
        } else {
            DutyCycle duty(level);
            const std::function<void()> quantum = [&sweep] { sweep.Step(); };
            while (std::chrono::steady_clock::now() < end)
                duty.RunPeriod(quantum);
        }
        const double cpuSeconds = std::chrono::duration<double>(ThreadCpuTime() - cpu0).count();
        rate = cpuSeconds > 0 ? static_cast<double>(sweep.BytesMoved() - bytes0) / 1e6 / cpuSeconds : 0;
    });
    worker.join();
    return rate;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_RavmemSweepInDutyLoop(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const auto pattern = static_cast<MemPattern>(state.range(1));
    const int cpu = platform::HostCpuCount() - 1;
    std::string error;
    const auto region = MemoryRegion::Anonymous(static_cast<size_t>(kBlockMB) << 20, error);
    if (!region) {
        state.SkipWithError(error.c_str());
        return;
    }
    MemorySweep sweep(region->Data(), region->Size(), pattern);
    for (auto _ : state) {
        std::vector<double> tight, duty;
        for (int round = 0; round < 5; ++round) {
            tight.push_back(SweepRate(sweep, cpu, 0, 0.4));
            duty.push_back(SweepRate(sweep, cpu, level, 0.6));
        }
        state.counters["tight_loop_MBps_per_cpu_s"] = Median(tight);
        state.counters["duty_loop_MBps_per_cpu_s"] = Median(duty);
        state.counters["ratio"] = Median(duty) / Median(tight);
        state.counters["at_least_97pct"] = Median(duty) >= 0.97 * Median(tight) ? 1 : 0;
    }
}

// Levels, then 0 read, 1 write, 2 read/write.
BENCHMARK(BM_RavmemSweepInDutyLoop)
    ->ArgsProduct({{25, 50, 75, 100}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// 1 sequential read, 2 sequential write, 3 sequential read/write (the target).
BENCHMARK(BM_RavmemAgainstTriad)->DenseRange(1, 3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
