// ravmem's sweep against references measured in the same run on the same host CPU.
//
// BM_RavmemSweepInDutyLoop: the sweep as ravmem runs it, inside its duty cycle at a power level,
// against the same sweep in a tight loop; both as bytes per second of the thread's CPU time,
// in alternating rounds of a few seconds, medians compared. Target: at least 97 % at every level.
//
// BM_RavmemAgainstPlainLoop: the ravmem program at 100 %, started as klf starts it (a private
// copy of the program, KLF_MACHINE naming the simulated machine), against a plain loop of the
// same access pattern written here, on the same host CPU. Both sides count the bytes that cross
// the memory bus: ravmem's streaming stores write once, the plain loop's ordinary stores first
// read the line they write (write-allocate), so each of its written bytes counts twice. ravmem's
// figure is its progress line over 1 s to 11 s (past its start and first touch of the block);
// the plain loop runs 5 s before and 5 s after it (the mean is the reference), each after a
// pass that touches its memory. Target: the read/write sweep (test 3) reaches at least 90 %
// of the plain loop.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/PrivateWorkload.h"
#include "platform/posix/ChildProcess.h"
#include "platform/posix/HostAffinity.h"
#include "workloads/DutyCycle.h"
#include "workloads/LoadThread.h"
#include "workloads/MemoryKernels.h"
#include "workloads/MemoryRegion.h"

namespace {

constexpr int kBlockMB = 256;  // far beyond any cache
constexpr size_t kWords = (static_cast<size_t>(kBlockMB) << 20) / sizeof(uint64_t);
// The simulated machine's logical processor 0:kBit runs on host CPU kBit % host CPUs.
constexpr uint32_t kBit = 1;

// Bus MB/s (10^6 bytes) of a plain loop of ravmem's test `test` on `cpu`, over `seconds`:
// 1 sums the block, 2 stores into it, 3 copies its first half into its second.
double PlainLoopBandwidth(int cpu, int test, double seconds)
{
    double rate = 0.0;
    std::thread worker([&] {
        platform::PinCurrentThreadToHostCpu(cpu);
        std::vector<uint64_t> block(kWords, 1);  // touched: no page faults in the window
        uint64_t* words = block.data();
        const size_t half = kWords / 2;
        uint64_t sum = 0;
        uint64_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        std::chrono::duration<double> elapsed{0};
        for (uint64_t pass = 0; elapsed.count() < seconds; ++pass) {
            if (test == 1) {
                for (size_t i = 0; i < kWords; ++i)
                    sum += words[i];
                bytes += kWords * sizeof(uint64_t);
            } else if (test == 2) {
                // A value of the pass, so the loop stays a loop (not a library fill).
                for (size_t i = 0; i < kWords; ++i)
                    words[i] = pass + i;
                bytes += 2 * kWords * sizeof(uint64_t);  // write-allocate read plus the write
            } else {
                for (size_t i = 0; i < half; ++i)
                    words[half + i] = words[i] ^ pass;
                bytes += 3 * half * sizeof(uint64_t);  // the read, write-allocate read, the write
            }
            benchmark::DoNotOptimize(sum);
            benchmark::ClobberMemory();
            elapsed = std::chrono::steady_clock::now() - start;
        }
        rate = static_cast<double>(bytes) / 1e6 / elapsed.count();
    });
    worker.join();
    return rate;
}

// Starts ravmem on the simulated machine's logical processor 0:kBit, as klf starts a memory
// workload, and returns the bandwidth of its second progress line (1 s to 11 s); 0 on failure.
double RavmemBandwidth(int test, std::string& error)
{
    // ravmem prints its bandwidth only when asked.
    ::setenv("KLF_WORKLOAD_PROGRESS", "1", 1);
    const std::string bit = std::to_string(kBit);
    platform::ChildProcess child;
    const int rc = child.Start({PrivateWorkload("ravmem"), "QVN_DERO_KLF", "0", "nopath", "0", "0", "0", "0", bit,
                                "0", bit, std::to_string(kBlockMB), "100", "0", std::to_string(test)});
    if (rc != 0) {
        error = "cannot start ravmem: " + std::string(std::strerror(rc));
        return 0.0;
    }
    std::string output;
    int lines = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline) {
        char buffer[256];
        const ssize_t n = child.ReadOutput(buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
            for (size_t unit = output.find(" MB/s"); unit != std::string::npos; unit = output.find(" MB/s", unit + 1)) {
                if (++lines < 2)
                    continue;
                const auto number = output.rfind(' ', unit - 1);
                return std::atof(output.c_str() + number + 1);
            }
            lines = 0;
            continue;
        }
        if (n == 0 || child.WaitForOutput(std::chrono::milliseconds(100)) == platform::ChildProcess::Event::Exited)
            break;
    }
    error = "ravmem gave no bandwidth: " + output;
    return 0.0;
}

void BM_RavmemAgainstPlainLoop(benchmark::State& state)
{
    const int test = static_cast<int>(state.range(0));
    // As klf runs on the simulated machine: its workloads inherit the choice.
    setenv("KLF_MACHINE", "sim", 1);
    const int cpu = WorkloadHostCpu(0, kBit);
    if (cpu < 0) {
        state.SkipWithError("no host CPU for the simulated logical processor");
        return;
    }
    for (auto _ : state) {
        // Before and after: other work on a shared host moves the memory bus's bandwidth.
        const double plainBefore = PlainLoopBandwidth(cpu, test, 5.0);
        std::string error;
        const double ravmem = RavmemBandwidth(test, error);
        if (ravmem <= 0.0) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double plainAfter = PlainLoopBandwidth(cpu, test, 5.0);
        const double plain = (plainBefore + plainAfter) / 2;
        state.counters["plain_loop_bus_MBps"] = plain;
        state.counters["plain_loop_spread"] = std::fabs(plainAfter - plainBefore) / plain;
        state.counters["ravmem_bus_MBps"] = ravmem;
        state.counters["ratio"] = ravmem / plain;
        state.counters["at_least_90pct"] = ravmem >= 0.9 * plain ? 1 : 0;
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
        for (int round = 0; round < 3; ++round) {
            tight.push_back(SweepRate(sweep, cpu, 0, 2.0));
            duty.push_back(SweepRate(sweep, cpu, level, 3.0));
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
BENCHMARK(BM_RavmemAgainstPlainLoop)->DenseRange(1, 3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
