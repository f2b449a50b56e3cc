// The Graph chart at scale, drawn offscreen at 1000 x 500 px: one tick of one socket (sample it,
// append eight points, redraw) with 1,000 and with 1,000,000 points of history, and the process's
// memory with the full history of 1,000,001 points in the eight series.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <memory>
#include <qcustomplot.h>

#include "bench/ResidentMemory.h"
#include "gui/GraphForm.h"
#include "hw/LogicalProcessors.h"
#include "hw/System.h"
#include "platform/Platform.h"
#include "platform/linux/HostPlatform.h"
#include "platform/sim/ProcessorDynamics.h"
#include "platform/sim/Profiles.h"

namespace {

// The simulated server started, under load, with socket 0's chart form shown at 1000 x 500.
class GraphBench {
public:
    GraphBench() : machine(std::make_shared<platform::sim::SimMachine>(*platform::sim::FindProfile("server")))
    {
        platform::Install(platform::sim::MakePlatform(machine));
        theLogicalProcessorList.clear();
        theTwinlaneEnabled = false;
        SystemHolder::Get().ResetForTests();
        if (!SystemHolder::Get().StartSystem(true, true))
            std::abort();
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            platform::sim::SetActivity(*machine, lp, (lp % 4) / 3.0);
        form = std::make_unique<CGraphForm>(*SystemHolder::Get().GetSystem());
        if (!form->InitChart(0))
            std::abort();
        form->resize(1000, 500);
        form->show();
        QApplication::processEvents();
    }
    ~GraphBench()
    {
        form.reset();
        SystemHolder::Get().ResetForTests();
        theLogicalProcessorList.clear();
        platform::Install(platform::MakeHostPlatform());
    }
    // History without sampling: a wave on every series, as a long run would leave.
    void Fill(size_t points)
    {
        for (size_t i = 0; i < points; ++i) {
            GraphTickValues t;
            t.avgFrequencyHz = 2.5e9 + static_cast<double>(i % 997) * 1e6;
            t.avgUtilisation = static_cast<double>(i % 101);
            t.packagePowerW = 100 + static_cast<double>(i % 89);
            t.packageTemperature = 40 + static_cast<uint32_t>(i % 41);
            t.dramPowerW = 10 + static_cast<double>(i % 13);
            t.hottestDimmTemperature = 30 + static_cast<uint32_t>(i % 17);
            form->AddTick(t);
        }
    }
    void Tick()
    {
        form->SampleCpu();
        form->SampleMem();
        form->AddPoints();
        form->Plot()->replot(QCustomPlot::rpImmediateRefresh);
    }

    std::shared_ptr<platform::sim::SimMachine> machine;
    std::unique_ptr<CGraphForm> form;
};

constexpr int kTicks = 200;

// The history grows from arg - kTicks to arg points while the ticks are timed.
void BM_GraphTick(benchmark::State& state)
{
    GraphBench bench;
    bench.Fill(static_cast<size_t>(state.range(0) - kTicks));
    for (auto _ : state)
        bench.Tick();
    state.counters["points"] = static_cast<double>(bench.form->Model().PointCount());
}
BENCHMARK(BM_GraphTick)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(kTicks);

void BM_GraphFullHistoryMemory(benchmark::State& state)
{
    for (auto _ : state) {
        GraphBench bench;
        bench.Fill(1'000'001);  // x = 0 .. 1,000,000: the most the chart holds
        bench.form->Plot()->replot(QCustomPlot::rpImmediateRefresh);
        state.counters["points"] = static_cast<double>(bench.form->Model().PointCount());
        state.counters["resident_MB"] = static_cast<double>(ResidentBytes()) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_GraphFullHistoryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
