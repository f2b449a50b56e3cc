// Cost of one Monitor tick on the simulated "server" (2 sockets, 112 logical processors):
// every socket's sampling and the formatting into the page's rows, with the driver requests
// one tick makes. Collapsed is how a two-socket page opens; expanded writes every row. The
// "views" cases run the whole page window on the offscreen platform and include its repaint.
// "changing" gives every logical processor and the memory a new load each tick, so every
// reading moves and every cell repaints; without it the load holds and few cells change.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <memory>

#include "gui/MonitorDlg.h"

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
    explicit ServerMonitor(bool views = false)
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
        if (started && views) {
            dlg = std::make_unique<CMonitorDlg>(*SystemHolder::Get().GetSystem());
            dlg->Timer().stop();  // the benchmark drives the ticks
            dlg->resize(1400, 800);
            dlg->show();
            QApplication::processEvents();
            page = &dlg->Page();
        } else if (started) {
            ownPage = std::make_unique<MonitorPage>(*SystemHolder::Get().GetSystem(), timer);
            ownPage->Initialise();
            page = ownPage.get();
        }
    }
    // A new load for every logical processor and the memory, different from the last tick's.
    void ChangeLoad(int64_t tick)
    {
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            platform::sim::SetActivity(*machine, lp, static_cast<double>((lp + tick) % 5 + 1) / 6.0);
        platform::sim::MemorySubsystem::Of(*machine)->SetTrafficLevel(0, static_cast<double>(tick % 5 + 1) / 6.0);
    }
    ~ServerMonitor()
    {
        dlg.reset();
        ownPage.reset();
        SystemHolder::Get().ResetForTests();
        theLogicalProcessorList.clear();
        platform::Install(platform::MakeHostPlatform());
    }

    std::shared_ptr<platform::sim::SimMachine> machine;
    NoTimer timer;
    bool started = false;
    std::unique_ptr<MonitorPage> ownPage;
    std::unique_ptr<CMonitorDlg> dlg;
    MonitorPage* page = nullptr;
};

// Collapsed and expanded under a held load, and expanded under a load that changes every tick.
void MonitorCases(benchmark::internal::Benchmark* cases)
{
    cases->ArgNames({"expanded", "changing"})->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);
}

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
    const bool changing = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (changing)
            server.ChangeLoad(ticks);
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
BENCHMARK(BM_ServerMonitorTick)->Apply(MonitorCases);

// The tick as the window runs it: sampling, the rows, the models' change signals and the repaint.
void BM_ServerMonitorTickWithViews(benchmark::State& state)
{
    ServerMonitor server(true);
    if (!server.started) {
        state.SkipWithError("the simulated server did not start");
        return;
    }
    if (state.range(0) != 0)  // the View menu's "&Expand All", so the views open their rows too
        server.dlg->findChild<QToolButton*>("m_btnView")->menu()->actions().at(0)->trigger();
    server.dlg->OnTimer();
    QApplication::processEvents();
    const uint64_t before = server.machine->RequestCount();
    int64_t ticks = 0;
    const bool changing = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (changing)
            server.ChangeLoad(ticks);
        server.machine->AdvanceMicroseconds(kSecond);
        state.ResumeTiming();
        server.dlg->OnTimer();
        QApplication::processEvents();
        ++ticks;
    }
    state.counters["requests_per_tick"] =
        static_cast<double>(server.machine->RequestCount() - before) / static_cast<double>(ticks);
}
BENCHMARK(BM_ServerMonitorTickWithViews)->Apply(MonitorCases);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
