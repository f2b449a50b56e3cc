// Cost of one full processor sampling pass over both sockets of the simulated "server"
// (2 sockets, 112 logical processors), with the driver requests one pass makes; and the cost
// of moving that machine's processor dynamics on by one second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "hw/CPUGenerations.h"
#include "hw/CPUSampler.h"
#include "hw/LogicalProcessors.h"
#include "hw/Topology.h"
#include "hw/Uncore.h"
#include "hw/WindowsMSR.h"
#include "platform/Platform.h"
#include "platform/linux/HostPlatform.h"
#include "platform/sim/ProcessorDynamics.h"
#include "platform/sim/Profiles.h"

namespace {

// One simulated second in microseconds, the unit AdvanceMicroseconds takes.
constexpr uint64_t kSecond = 1'000'000;

// The server with a mixed load, its models and one sampler and record per socket.
class ServerSampling {
public:
    // Installs the simulated server as the platform, then builds a CPU model, its uncore, a
    // sampler and a thread-sized readings record for each package. They are built in that order
    // because each object takes the ones built before it.
    ServerSampling()
        : machine(std::make_shared<platform::sim::SimMachine>(*platform::sim::FindProfile("server")))
    {
        platform::Install(platform::sim::MakePlatform(machine));
        // Clears the global processor list and turns twinlane off, so state from an earlier case
        // does not carry in.
        theLogicalProcessorList.clear();
        theTwinlaneEnabled = false;
        msr = CreateWindowsMSR();
        msr->Open();
        topology.Build();
        // lp 0, 1, 2, 3 get activity 0, 1/3, 2/3 and 1, repeating across all processors.
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            platform::sim::SetActivity(*machine, lp, (lp % 4) / 3.0);
        for (unsigned s = 0; s < topology.GetPackageCount(); ++s) {
            cpus.push_back(CreateCPU(static_cast<int>(s), msr.get(), &topology));
            uncores.push_back(std::make_unique<Uncore>(static_cast<int>(s), cpus.back().get(), msr.get()));
            samplers.push_back(std::make_unique<CPUSampler>(cpus.back().get(), uncores.back().get(), msr.get()));
            samplers.back()->SetupCounters(true);
            readings.emplace_back();
            readings.back().AddThreads(static_cast<int>(cpus.back()->GetThreadCount()));
        }
    }
    ~ServerSampling()
    {
        // The samplers are destroyed while the simulated platform is still installed.
        samplers.clear();
        theLogicalProcessorList.clear();
        platform::Install(platform::MakeHostPlatform());
    }
    void Pass()
    {
        for (size_t s = 0; s < samplers.size(); ++s)
            samplers[s]->SampleSocket(readings[s]);
    }

    std::shared_ptr<platform::sim::SimMachine> machine;
    std::unique_ptr<IMSR> msr;
    Topology topology;
    std::vector<std::unique_ptr<CPU>> cpus;
    std::vector<std::unique_ptr<Uncore>> uncores;
    std::vector<std::unique_ptr<CPUSampler>> samplers;
    std::vector<CPUReadings> readings;
};

void BM_ServerSamplingPass(benchmark::State& state)
{
    ServerSampling server;
    // One untimed pass first, so the request count below covers only the timed passes.
    server.Pass();
    const uint64_t before = server.machine->RequestCount();
    int64_t passes = 0;
    for (auto _ : state) {
        // The clock step is kept out of the timing, so each timed pass samples one simulated
        // second later.
        state.PauseTiming();
        server.machine->AdvanceMicroseconds(kSecond);
        state.ResumeTiming();
        server.Pass();
        ++passes;
    }
    // Driver requests per timed pass: if 100 passes made 2,400 requests, the counter reads 24.
    state.counters["requests_per_pass"] =
        static_cast<double>(server.machine->RequestCount() - before) / static_cast<double>(passes);
    // Keeps the sampled readings from being optimized away.
    benchmark::DoNotOptimize(server.readings[0].avgFrequency);
}
BENCHMARK(BM_ServerSamplingPass)->Unit(benchmark::kMicrosecond);

void BM_ServerOneSecondStep(benchmark::State& state)
{
    ServerSampling server;
    for (auto _ : state)
        server.machine->AdvanceMicroseconds(kSecond);
}
BENCHMARK(BM_ServerOneSecondStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
