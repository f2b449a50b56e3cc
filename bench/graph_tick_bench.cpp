// The Graph chart at scale, drawn offscreen at 1000 x 500 px: one tick of one socket (sample it,
// append eight points, redraw) with 1,000 and with 1,000,000 points of history, in the view that
// follows the newest points and in the view zoomed out as far as the chart allows (the whole
// history drawn); and the heap the full history of 1,000,001 points in the eight series takes.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <QWheelEvent>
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
    // The wheel turned out as far as it goes: the visible part becomes the whole history, and
    // stays so as it follows the newest point.
    void ZoomOutFully()
    {
        QCustomPlot* plot = form->Plot();
        const QPointF at(plot->width() / 2.0, plot->height() / 2.0);
        QWheelEvent wheel(at, plot->mapToGlobal(at), QPoint(), QPoint(0, -120 * 200), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &wheel);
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

// Untimed ticks before the timed ones: the first drawings of a chart (fonts, caches) cost more.
constexpr int kWarmUpTicks = 10;

// range(0): the history grows to range(0) points while the ticks are timed. range(1): 0 the
// view follows the newest points (what a run shows), 1 zoomed out fully (fewer ticks: each
// draws the whole history).
void BM_GraphTick(benchmark::State& state)
{
    GraphBench bench;
    const long heapBefore = HeapBytesInUse();
    bench.Fill(static_cast<size_t>(state.range(0) - static_cast<int64_t>(state.max_iterations) - kWarmUpTicks));
    const long heapAfter = HeapBytesInUse();
    for (int i = 0; i < kWarmUpTicks; ++i)
        bench.Tick();
    if (state.range(1) == 1)
        bench.ZoomOutFully();
    for (auto _ : state)
        bench.Tick();
    const auto [first, last] = bench.form->Model().VisiblePoints();
    state.counters["points"] = static_cast<double>(bench.form->Model().PointCount());
    state.counters["visible_points"] = static_cast<double>(last - first);
    state.counters["history_MB"] = static_cast<double>(heapAfter - heapBefore) / (1024.0 * 1024.0);
}
// The names of both families' arguments.
void GraphTickCases(benchmark::internal::Benchmark* cases)
{
    cases->ArgNames({"points", "zoomed_out"})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_GraphTick)->Apply(GraphTickCases)->Args({1'000, 0})->Args({1'000'000, 0})->Iterations(200);
BENCHMARK(BM_GraphTick)->Apply(GraphTickCases)->Args({1'000, 1})->Args({1'000'000, 1})->Iterations(20);

// The heap the full history takes (the model's points and the eight plotted series), and the
// process's resident memory with it.
void BM_GraphFullHistoryMemory(benchmark::State& state)
{
    for (auto _ : state) {
        GraphBench bench;
        const long heapBefore = HeapBytesInUse();
        bench.Fill(1'000'001);  // x = 0 .. 1,000,000: the most the chart holds
        const long heapAfter = HeapBytesInUse();
        bench.form->Plot()->replot(QCustomPlot::rpImmediateRefresh);
        state.counters["points"] = static_cast<double>(bench.form->Model().PointCount());
        state.counters["history_MB"] = static_cast<double>(heapAfter - heapBefore) / (1024.0 * 1024.0);
        state.counters["history_bytes_per_point"] = static_cast<double>(heapAfter - heapBefore) / 1'000'001.0;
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
