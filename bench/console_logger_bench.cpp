// Cost of one console logging cycle at log level 2 on the simulated "server" (2 sockets, 112
// logical processors): sampling both sockets' processors and memory, formatting the package,
// thread and DIMM rows, and writing them to the CPU and memory logs.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "console/CsvLogger.h"
#include "hw/LogicalProcessors.h"
#include "hw/System.h"
#include "platform/Platform.h"
#include "platform/linux/HostPlatform.h"
#include "platform/sim/Profiles.h"

namespace {

constexpr uint64_t kSecondUs = 1'000'000;

// The server's hardware model started on a clock that moves only when told, and a logger whose
// files are open and whose records are primed.
class ServerLogging {
public:
    ServerLogging() : machine(std::make_shared<platform::sim::SimMachine>(*platform::sim::FindProfile("server")))
    {
        platform::Install(platform::sim::MakePlatform(machine));
        theLogicalProcessorList.clear();
        theTwinlaneEnabled = false;
        SystemHolder::Get().ResetForTests();
        SystemHolder::Get().StartSystem(true, true);
        std::string pattern = (std::filesystem::temp_directory_path() / "klfbenchXXXXXX").string();
        if (mkdtemp(pattern.data()))
            folder = pattern;
        settings.SetDefaults(2);
        settings.m_szLogPath = folder.string();
        settings.m_nLogLevel = 2;
        logger = std::make_unique<CsvLogger>(*SystemHolder::Get().GetSystem(), settings, [](std::string_view) {});
        logger->AllocReadingRecords();
        opened = logger->OpenLogFiles();
        logger->Prime({});
    }
    ~ServerLogging()
    {
        logger.reset();
        SystemHolder::Get().ResetForTests();
        theLogicalProcessorList.clear();
        platform::Install(platform::MakeHostPlatform());
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::shared_ptr<platform::sim::SimMachine> machine;
    std::filesystem::path folder;
    CCmdLineSettings settings;
    std::unique_ptr<CsvLogger> logger;
    bool opened = false;
};

void BM_LoggerCycleLevel2(benchmark::State& state)
{
    ServerLogging server;
    if (!server.opened) {
        state.SkipWithError("cannot create the log files");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        server.machine->AdvanceMicroseconds(kSecondUs);
        state.ResumeTiming();
        server.logger->WriteLogCycle();
    }
    state.counters["cycles"] = static_cast<double>(server.logger->SampleCounter());
}
BENCHMARK(BM_LoggerCycleLevel2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
