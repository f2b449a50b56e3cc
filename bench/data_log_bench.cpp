// The Data Log lists at scale: what a CPU row costs in memory, whether a tick's rows cost the same
// in an empty list and in one of a million rows, and how fast a million rows are saved as CSV.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/ResidentMemory.h"
#include "gui/model/DataLogExport.h"
#include "gui/model/DataLogList.h"
#include "platform/TextFile.h"

namespace {

constexpr int kThreads = 56;
constexpr int kMillion = 1'000'000;

// One socket of a busy server, with values of the width real readings have.
struct Socket {
    SocketReadings readings;
    CPUReadings& r = readings.cpu;
    DataLogCpuSample sample;

    Socket()
    {
        r.AddThreads(kThreads);
        r.avgFrequency = 3.4567e9;
        r.avgUtilisation = 87.654;
        r.avgIPC = 1.2345;
        r.avgC0 = 87.65;
        r.avgC1 = 10.12;
        r.avgCoreC6 = 2.23;
        r.packageC2.value = 0.5;
        r.packageC6.value = 12.25;
        r.packageTemperature.value = 71;
        r.packageDTS.value = 29;
        r.packageVoltage.value = 1.0234;
        r.packagePower.value = 187.63;
        for (int i = 0; i < kThreads; ++i) {
            ThreadReadings& t = *r.threads[static_cast<size_t>(i)];
            t.frequency.value = 3.2e9 + i * 1e7;
            t.utilisation.value = 50 + i % 50;
            t.ipc = 1.5;
            t.c0Residency.value = 55.5;
            t.c1Residency.value = 40.25;
            t.coreC6Residency.value = 4.25;
            t.coreTemperature.value = 60 + i % 20;
            t.coreDTS.value = 40 - i % 20;
        }
        sample.readings = &readings;
        readings.uncoreFrequency = 2.4e9;
        readings.thermal = {0x9, 0x0, 28.625, 1, 0};
        sample.twinlane = true;
        sample.threadCount = kThreads;
    }
};

datalog::Time Now()
{
    return datalog::LocalTime(std::chrono::system_clock::now());
}

// A list of `rows` socket rows (every one of the 20 cells filled), the first call's skip done.
std::unique_ptr<DataLogList> FilledList(int rows, const Socket& socket)
{
    auto list = std::make_unique<DataLogList>(DataLogKind::Cpu);
    list->Rows().SetMaxRecords(DataLogRows::kLargestLimit);
    const datalog::Time now = Now();
    list->AddCpuRows(socket.sample, now);
    for (int i = 0; i < rows; ++i)
        list->AddCpuRows(socket.sample, now);
    return list;
}

// Heap bytes in use per CPU socket row over a million rows; target at most 256 bytes. Bytes in
// use, not resident growth: a repetition reuses what the one before freed, and must read the same.
void BM_CpuRowBytes(benchmark::State& state)
{
    const Socket socket;
    for (auto _ : state) {
        const long before = HeapBytesInUse();
        auto list = FilledList(kMillion, socket);
        const long after = HeapBytesInUse();
        state.counters["bytes_per_row"] = static_cast<double>(after - before) / kMillion;
        state.counters["text_bytes_per_row"] = static_cast<double>(list->Rows().Row(0).StorageSize());
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_CpuRowBytes)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// One tick of a socket at level 2 (the socket row and 56 thread rows) into a list already holding
// range(0) rows. range(1): 0 = the list grows (the empty list is emptied again every 10 ticks, so
// it reuses its memory), 1 = the list is at its limit (old rows leave as new ones arrive),
// 2 = the list grows on fresh memory over a fixed number of ticks, the same for 0 and a million
// rows, so the page faults of the growth cost both the same.
void BM_AddTickRows(benchmark::State& state)
{
    const Socket socket;
    const int held = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    auto list = FilledList(held, socket);
    list->m_nCpuLogLevel = 1;
    if (mode == 1)
        list->Rows().SetMaxRecords(std::max(held, kThreads + 1));
    const size_t emptyAgain = static_cast<size_t>(10 * (kThreads + 1));
    const datalog::Time now = Now();
    // Memory freed by the cases before goes back to the system, so no case grows into pages
    // another left behind.
    malloc_trim(0);
    for (auto _ : state) {
        list->AddCpuRows(socket.sample, now);
        if (held == 0 && mode == 0 && list->Rows().RowCount() >= emptyAgain) {
            state.PauseTiming();
            list->ClearRows();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * (kThreads + 1));
}
BENCHMARK(BM_AddTickRows)->Args({0, 0})->Args({kMillion, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddTickRows)->Args({0, 2})->Args({kMillion, 2})->Iterations(5000)->Unit(benchmark::kMicrosecond);

// A million level-2 rows (socket and thread rows) in `list`.
void FillMillionLevel2Rows(DataLogList& list, const Socket& socket)
{
    list.Rows().SetMaxRecords(DataLogRows::kLargestLimit);
    list.m_nCpuLogLevel = 1;
    const datalog::Time now = Now();
    while (list.Rows().RowCount() < static_cast<size_t>(kMillion))
        list.AddCpuRows(socket.sample, now);
}

// A million level-2 rows saved as CSV; target at least 100 MB/s.
void BM_SaveCsvMillionRows(benchmark::State& state)
{
    const Socket socket;
    DataLogList list(DataLogKind::Cpu);
    FillMillionLevel2Rows(list, socket);
    std::string pattern = (std::filesystem::temp_directory_path() / "klfbenchXXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path file = std::filesystem::path(pattern) / "cpu_klflog.csv";
    auto block = [](platform::TextFile& f) { return f.WriteString("KLF\n##### CPU 0: #####\n"); };
    for (auto _ : state) {
        const DataLogSaveResult result = SaveCsv(list.Rows(), file, block);
        if (result.outcome != DataLogSaveResult::Outcome::Saved)
            state.SkipWithError(result.message.c_str());
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ec ? 0 : size));
    state.counters["rows"] = static_cast<double>(list.Rows().RowCount());
    std::filesystem::remove_all(pattern, ec);
}
BENCHMARK(BM_SaveCsvMillionRows)->Unit(benchmark::kMillisecond)->MinTime(2);

// A header click on a list of a million level-2 rows: one stable sort by a column's text.
void BM_SortMillionRows(benchmark::State& state)
{
    const Socket socket;
    DataLogList list(DataLogKind::Cpu);
    FillMillionLevel2Rows(list, socket);
    for (auto _ : state)
        list.Rows().HeaderClicked(static_cast<int>(state.range(0)));
}
BENCHMARK(BM_SortMillionRows)->Arg(4)->Arg(13)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
