/*
 * Walks each socket's cores and starts one workload per chosen position through a launcher,
 * keeping every started worker so that stopping or destroying the runner ends them. Choices come
 * from a source fixed at construction (a given RunChoices, the console request's masks, or the
 * current configuration) and are resolved again at each start. Each start call resets the launch
 * cadence for its walk. A refused start ends that socket's walk and is logged unless the launcher
 * is closed. PMAX tests are handed to a supervisor, and the nTDP test on a known server generation
 * raises a voltage offset that Underclock undoes.
 */
#include "TestRunner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "StopWait.h"
#include "TestConfig.h"
#include "VoltageOffset.h"
#include "hw/System.h"

namespace {

constexpr std::chrono::milliseconds kLaunchPause{100};

System* StartedSystem()
{
    SystemHolder& holder = SystemHolder::Get();
    return holder.IsStarted() ? holder.GetSystem() : nullptr;
}

bool CoreChosen(const std::vector<bool>& cores, int core)
{
    return core >= 0 && core < static_cast<int>(cores.size()) && cores[static_cast<size_t>(core)];
}

}  // namespace

// With this constructor, every start uses `choices` as given and ignores the request's masks.
CTestRunner::CTestRunner(ILogSink* log, RunChoices choices, std::shared_ptr<IWorkloadLauncher> launcher,
                         IThreadStarter& threads)
    : m_pLog(log),
      m_log(log),
      m_launcher(launcher ? std::move(launcher) : std::make_shared<CProcessLauncher>(nullptr, threads)),
      m_threads(threads),
      m_source(ChoiceSource::Fixed),
      m_choices(std::move(choices))
{
}

// With this constructor, a console runner resolves each request's masks, and any other runner
// reads the configuration at each start.
CTestRunner::CTestRunner(ILogSink* log, bool console, std::shared_ptr<IWorkloadLauncher> launcher,
                         IThreadStarter& threads)
    : m_pLog(log),
      m_log(log),
      m_launcher(launcher ? std::move(launcher) : std::make_shared<CProcessLauncher>(nullptr, threads)),
      m_threads(threads),
      m_source(console ? ChoiceSource::RequestMasks : ChoiceSource::Configuration)
{
}

CTestRunner::~CTestRunner()
{
    StopPmaxTest();
    StopWorkers();
}

RunChoices CTestRunner::ChoicesFor(const CTestRequest& request, const System& system) const
{
    const CTestConfig& config = *CTestConfig::GetInstance();
    switch (m_source) {
    case ChoiceSource::Fixed: return m_choices;
    case ChoiceSource::RequestMasks:
        // The request's single power level is passed for both the CPU and the memory level.
        return ResolveMaskChoices(request.m_socketMask, request.m_cpuCoreMask, request.m_memCoreMask,
                                  request.m_pmemCoreMask, request.m_nPowerLevel, request.m_nPowerLevel,
                                  config.m_pCmdLine->m_pmemPaths, config, system);
    case ChoiceSource::Configuration: return ResolveConfigChoices(config, system);
    }
    return m_choices;
}

int CTestRunner::StartCpuTest(const CTestRequest& request, std::stop_token stop)
{
    System* system = StartedSystem();
    // Test 0, or no started model, launches nothing.
    if (request.m_nCpuTest == 0 || !system)
        return kNothingToLaunch;
    const RunChoices choices = ChoicesFor(request, *system);
    bool attempted = false;
    int result = kLaunched;
    // Each call starts a new cadence with 100 ms between launches.
    m_launchCadence.emplace(kLaunchPause);
    for (unsigned s = 0; s < system->GetSocketCount() && !stop.stop_requested(); ++s) {
        // A failure on one socket does not stop the walk on the others; the result is
        // kLaunchFailed if any socket failed.
        if (StartSocketCpuTest(*system, request, choices, static_cast<int>(s), stop, attempted) == kLaunchFailed)
            result = kLaunchFailed;
    }
    // When no socket had a position to try, the result is kNothingToLaunch even though every
    // socket returned kLaunched.
    if (!attempted)
        return kNothingToLaunch;
    // The offset is raised only for test 2, after every socket has been walked, and only if no
    // stop came.
    if (request.m_nCpuTest == 2 && system->GetSocketCount() > 0 && system->GetCPUSampler(0)->IsKnownServerGeneration() &&
        !stop.stop_requested())
        Overclock(request, stop);
    return result;
}

int CTestRunner::StartSocketCpuTest(System& system, const CTestRequest& request, const RunChoices& choices, int s,
                                    std::stop_token stop, bool& attempted)
{
    const SocketRunChoice* choice = choices.Socket(s);
    // An unchosen socket counts as a success and leaves `attempted` unchanged.
    if (!choice || !choice->cpuChosen)
        return kLaunched;
    const Topology& topology = *system.GetTopology();
    const CPUSampler& sampler = *system.GetCPUSampler(static_cast<unsigned>(s));
    const int t = request.m_nCpuTest;
    const bool combo = request.m_nMode == CTestRequest::kModeCombo;
    const bool tdp = t == 1 || t == 2;
    // With h = 1, positions j count threads, two per core, and the limit still counts cores.
    const int h = sampler.GetCPU()->m_twinlane ? 1 : 0;
    const int n = static_cast<int>(topology.GetThreadCount(s, -1));
    const int limit = request.m_nCoreCount == -1 ? static_cast<int>(topology.GetCoreCount(s)) : request.m_nCoreCount;
    const int power = combo ? request.m_nPowerLevel : choice->cpuPowerLevel;
    char powerText[16];
    std::snprintf(powerText, sizeof powerText, "%d", power);

    // On twinlane, first core 3 gives j = 6, which is core 3, thread 0.
    int j = request.m_nFirstCore * (h ? 2 : 1);
    int k = 0;
    if (j < 0 || j >= n)
        return kLaunched;
    while (!stop.stop_requested()) {
        const int core = h ? j / 2 : j;
        const int thread = j % 2;
        if (k >= limit)
            break;
        // k is raised before the chosen-core check, so skipped cores use up the limit too. Trace
        // with twinlane and limit 2 from j = 0: positions 0 to 3 launch, k reaches 2 at j = 3, and
        // j = 4 breaks.
        if (!h || j % 2 == 1)
            ++k;
        // Combo launches and TDP tests (1 and 2) ignore the per-core choices and start on every
        // position of the walk.
        if (!combo && !tdp) {
            if (!CoreChosen(choice->cpuCores, core)) {
                // A skipped position never wraps around; reaching the end while skipping ends the
                // socket's walk.
                if (++j < n)
                    continue;
                break;
            }
        }
        attempted = true;
        m_log.Info("Starting CPU test #%d... cpu:%d, core:%d, thread:%d, pwrLevel:%s\n", t, s, core, thread,
                   tdp ? "TDP" : powerText);
        const LogicalProcessorEntry lp = WorkloadProcessor(topology, s, j);
        const WorkloadCommand command =
            CpuWorkloadCommand({.executable = t >= 1 && t <= 5 ? kRavcoreExecutable : kRavold1Executable,
                                .ostrel = sampler.IsOstrel() ? 1 : 0,
                                .socket = s,
                                .position = j,
                                .counter = k,
                                .twinlane = h,
                                .powerLevel = power,
                                .test = t,
                                .coreWorkloadFlag = choices.coreWorkloadFlag,
                                .uncoreInTdpTest = choices.uncoreInTdpTest,
                                .group = lp.group,
                                .bit = static_cast<uint64_t>(lp.bit)});
        bool failed = false;
        const CoreThread place = WorkloadCoreThread(topology, s, j);
        // LaunchInWalk returns false on a refused start or a stop during the pause; `failed` tells
        // the two apart.
        if (!LaunchInWalk({s, j, place.core, place.thread}, command, stop, failed))
            return failed ? kLaunchFailed : kLaunched;
        // Only launched positions wrap around. With 4 cores, first core 2 and all cores, the walk
        // launches 2, 3, 0, 1 and then the limit ends it.
        if (++j == n)
            j = 0;
    }
    return kLaunched;
}

int CTestRunner::StartMemoryTest(const CTestRequest& request, std::stop_token stop)
{
    System* system = StartedSystem();
    const bool pmem = request.m_nMemKind == CTestRequest::kMemKindPmem;
    const int t = pmem ? request.m_nPmemTest : request.m_nMemTest;
    if (t == 0 || !system)
        return kNothingToLaunch;
    const RunChoices choices = ChoicesFor(request, *system);
    bool attempted = false;
    int result = kLaunched;
    m_launchCadence.emplace(kLaunchPause);
    for (unsigned s = 0; s < system->GetSocketCount() && !stop.stop_requested(); ++s) {
        if (StartSocketMemoryTest(*system, request, choices, static_cast<int>(s), stop, attempted) == kLaunchFailed)
            result = kLaunchFailed;
    }
    return attempted ? result : kNothingToLaunch;
}

int CTestRunner::StartSocketMemoryTest(System& system, const CTestRequest& request, const RunChoices& choices, int s,
                                       std::stop_token stop, bool& attempted)
{
    const bool pmem = request.m_nMemKind == CTestRequest::kMemKindPmem;
    const bool combo = request.m_nMode == CTestRequest::kModeCombo;
    const int t = pmem ? request.m_nPmemTest : request.m_nMemTest;
    const SocketRunChoice* choice = choices.Socket(s);
    if (!choice || !choice->memChosen)
        return kLaunched;
    const Topology& topology = *system.GetTopology();
    const int h = system.GetCPUSampler(static_cast<unsigned>(s))->GetCPU()->m_twinlane ? 1 : 0;
    // Here j counts cores, not threads: one workload per core, given the processors of both its
    // threads.
    const int m = static_cast<int>(topology.GetCoreCount(s));
    const int limit = request.m_nCoreCount == -1 ? m : request.m_nCoreCount;
    const std::string& folder = choice->pmemFolder;
    const int power = combo ? request.m_nPowerLevel : choice->memPowerLevel;
    const std::vector<bool>& cores = pmem ? choice->pmemCores : choice->memCores;

    int j = request.m_nFirstCore;
    int k = 0;
    if (j < 0 || j >= m)
        return kLaunched;
    while (!stop.stop_requested()) {
        if (k >= limit)
            break;
        // Every position counts toward the limit, skipped ones included, as in the CPU walk.
        ++k;
        if (!combo) {
            if (!CoreChosen(cores, j)) {
                if (++j < m)
                    continue;
                break;
            }
        }
        attempted = true;
        if (pmem && folder.empty()) {
            // An empty folder would put the scratch files wherever the workload happens to run.
            m_log.Error("CPU_%d: No Pmem folder is set; the Pmem test does not run on this socket.\n", s);
            // A missing folder fails the whole socket at its first chosen core.
            return kLaunchFailed;
        }
        m_log.Info("Starting %s test #%d... cpu:%d, core:%d, pwrLevel:%d\n", pmem ? "Pmem" : "Memory", t, s, j, power);
        // On twinlane, core j's threads are positions 2j and 2j+1 (core 3 gives 6 and 7);
        // otherwise both entries are the same processor.
        const LogicalProcessorEntry first = WorkloadProcessor(topology, s, h ? 2 * j : j);
        const LogicalProcessorEntry second = WorkloadProcessor(topology, s, h ? 2 * j + 1 : j);
        const WorkloadCommand command = MemWorkloadCommand({.kind = pmem ? 1 : 0,
                                                            .folder = pmem ? folder : kNoPmemFolder,
                                                            .socket = s,
                                                            .core = j,
                                                            .twinlane = h,
                                                            .group1 = first.group,
                                                            .bit1 = static_cast<uint64_t>(first.bit),
                                                            .group2 = second.group,
                                                            .bit2 = static_cast<uint64_t>(second.bit),
                                                            .sizeMB = request.m_nSizeMB,
                                                            .powerLevel = power,
                                                            .param = choices.memWorkloadParam,
                                                            .test = t});
        bool failed = false;
        // Named after the core's first thread, where it starts.
        const CoreThread place = WorkloadCoreThread(topology, s, h ? 2 * j : j);
        if (!LaunchInWalk({s, j, place.core, place.thread}, command, stop, failed))
            return failed ? kLaunchFailed : kLaunched;
        if (++j == m)
            j = 0;
    }
    return kLaunched;
}

int CTestRunner::StartPmaxTest(const CTestRequest& request)
{
    // Any running cycle is stopped first, so a runner has at most one supervisor.
    StopPmaxTest();
    const System* system = StartedSystem();
    if (!system)
        return kNothingToLaunch;
    const RunChoices choices = ChoicesFor(request, *system);
    const std::vector<bool> chosen = choices.CpuSocketsChosen(*system);
    std::array<int, CPmaxThreadData::kMaxSockets> selected{};
    bool any = false;
    // Sockets beyond kMaxSockets stay unselected.
    const int sockets = std::min(static_cast<int>(chosen.size()), CPmaxThreadData::kMaxSockets);
    for (int s = 0; s < sockets; ++s) {
        selected[static_cast<size_t>(s)] = chosen[static_cast<size_t>(s)] ? 1 : 0;
        any = any || selected[static_cast<size_t>(s)] != 0;
    }
    if (!any)
        return kNothingToLaunch;
    const int test = request.m_nCpuTest;
    ILogSink* sink = m_pLog;
    const std::optional<CPmaxTimings> fixed = choices.pmaxTimings;
    // Without fixed timings they are read afresh for every spike thread.
    auto fill = [selected, test, sink, fixed](CPmaxThreadData& data, bool firstPass) {
        if (fixed) {
            data = MakePmaxThreadData(selected, test, sink, *fixed, false);
            return;
        }
        const CTestConfig& config = *CTestConfig::GetInstance();
        // The atomics are read at each call, so values the GUI writes reach the next spike thread.
        const CPmaxTimings timings{.preSyncMs = config.m_nPmaxPreSyncMs,
                                   .postRunMs = config.m_nPmaxPostRunMs,
                                   .idleSec = config.m_nPmaxIdleSec,
                                   .randomPostRun = config.m_bPmaxRandomPostRun,
                                   .syncAfterRun = config.m_bPmaxSyncAfterRun};
        data = MakePmaxThreadData(selected, test, sink, timings, firstPass);
    };
    m_pmax = std::make_unique<CPmaxSupervisor>(fill, m_launcher, m_threads);
    const int result = m_pmax->Start(m_log);
    // Only kNothingToLaunch drops the supervisor; any other result keeps it so that StopPmaxTest
    // can end it.
    if (result == kNothingToLaunch)
        m_pmax.reset();
    return result;
}

void CTestRunner::StopPmaxTest()
{
    // A second call finds no supervisor and returns.
    if (!m_pmax)
        return;
    m_pmax->Stop();
    m_pmax.reset();
}

void CTestRunner::Overclock(const CTestRequest& request, std::stop_token stop)
{
    // The sockets are resolved again from the request, so they match the ones StartCpuTest walked
    // only when the choices have not changed in between.
    if (System* system = StartedSystem())
        RaiseVoltageOffset(*system, ChoicesFor(request, *system).CpuSocketsChosen(*system), m_log, stop);
    m_bOverclocked = true;
}

void CTestRunner::Underclock(const CTestRequest& request)
{
    if (System* system = StartedSystem())
        UndoVoltageOffset(*system, ChoicesFor(request, *system).CpuSocketsChosen(*system), m_log);
    m_bOverclocked = false;
}

bool CTestRunner::LaunchInWalk(const WorkloadSlot& slot, const WorkloadCommand& command, std::stop_token stop,
                               bool& failed)
{
    std::string failure;
    if (!StartProcess(slot, command, &failure)) {
        // Refused because the stop began: the walk just ends.
        if (m_launcher->Closed())
            return false;
        m_log.Error("%s", StartFailedLine(failure).c_str());
        failed = true;
        return false;
    }
    // After a successful start, WaitNext's result decides whether the walk goes on; `failed` stays
    // false either way.
    return m_launchCadence->WaitNext(stop);
}

bool CTestRunner::StartProcess(const WorkloadSlot& slot, const WorkloadCommand& command, std::string* failure)
{
    WorkloadStart start = m_launcher->Launch(slot, command, m_pLog);
    if (!start.worker) {
        if (failure)
            *failure = std::move(start.failure);
        return false;
    }
    // The worker is kept until StopWorkers ends it.
    m_workers.push_back(std::move(start.worker));
    return true;
}

void CTestRunner::StopWorkers()
{
    // Every worker is signalled before any is terminated, so all receive the request to end before
    // the first is forced.
    for (auto& worker : m_workers)
        worker->SignalTermination();
    for (auto& worker : m_workers) {
        worker->TerminateProcess();
        worker->Close();
    }
    // The list is cleared so that the destructor's call after an EndWorkers reset finds nothing to
    // end.
    m_workers.clear();
}
