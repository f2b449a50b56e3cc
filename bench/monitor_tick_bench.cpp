// Cost of one Monitor tick on the simulated "server" (2 sockets, 112 logical processors):
// every socket's sampling and the formatting into the page's rows, with the driver requests
// one tick makes. Collapsed is how a two-socket page opens; expanded writes every row.
#include <benchmark/benchmark.h>

#include <memory>

#include "gui/model/MonitorPage.h"
#include "hw/LogicalProcessors.h"
#include "hw/System.h"
#include "platform/Platform.h"
#include "platform/linux/HostPlatform.h"
#include "platform/sim/MemorySubsystem.h"
#include "platform/sim/ProcessorDynamics.h"
#include "platform/sim/Profiles.h"

namespace {

constexpr uint64_t kSecond = 1'000'000;

class NoTimer : public MonitorTimer {
public:
    void Start(int) override {}
    void Stop() override {}
};

// The server with a mixed load and its Monitor page.
class ServerMonitor {
public:
    ServerMonitor()
        : machine(std::make_shared<platform::sim::SimMachine>(*platform::sim::FindProfile("server")))
    {
        platform::Install(platform::sim::MakePlatform(machine));
        theLogicalProcessorList.clear();
        theTwinlaneEnabled = false;
        SystemHolder::Get().ResetForTests();
        started = SystemHolder::Get().StartSystem(true, true);
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            platform::sim::SetActivity(*machine, lp, (lp % 4) / 3.0);
        platform::sim::MemorySubsystem::Of(*machine)->SetTrafficLevel(0, 0.5);
        if (started) {
            page = std::make_unique<MonitorPage>(*SystemHolder::Get().GetSystem(), timer);
            page->Initialise();
        }
    }
    ~ServerMonitor()
    {
        page.reset();
        SystemHolder::Get().ResetForTests();
        theLogicalProcessorList.clear();
        platform::Install(platform::MakeHostPlatform());
    }

    std::shared_ptr<platform::sim::SimMachine> machine;
    NoTimer timer;
    bool started = false;
    std::unique_ptr<MonitorPage> page;
};

void BM_ServerMonitorTick(benchmark::State& state)
{
    ServerMonitor server;
    if (!server.started) {
        state.SkipWithError("the simulated server did not start");
        return;
    }
    server.page->ExpandAll(state.range(0) != 0);
    server.page->Tick();
    const uint64_t before = server.machine->RequestCount();
    int64_t ticks = 0;
    size_t changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        server.machine->AdvanceMicroseconds(kSecond);
        state.ResumeTiming();
        const MonitorChanges changes = server.page->Tick();
        changed += changes.cpuTree.size() + changes.memTree.size() + changes.grid.size();
        ++ticks;
    }
    state.counters["requests_per_tick"] =
        static_cast<double>(server.machine->RequestCount() - before) / static_cast<double>(ticks);
    state.counters["cells_changed_per_tick"] = static_cast<double>(changed) / static_cast<double>(ticks);
}
BENCHMARK(BM_ServerMonitorTick)->ArgName("expanded")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
