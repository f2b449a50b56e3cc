/*
 * Runs the PMAX spike cycle on its own thread: launch one workload process per logical processor
 * of the chosen sockets, open one local pipe per launched workload, wait until each connects, hold
 * the pre-sync time, write "GO" to every pipe in one urgent burst, hold the post-run time, end
 * every process together, idle, then repeat or return. The stop source m_stop ends every wait.
 * m_started counts this cycle's launches per socket and tells ReleaseBarrier how many pipes to
 * make. m_workers and m_pipes belong to the spike thread while it runs and are cleared by
 * KillWorkers.
 */
#include "PMaxThread.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "StopWait.h"
#include "TestConfig.h"
#include "hw/System.h"
#include "platform/Format.h"
#include "platform/posix/UrgentSection.h"

namespace {

using std::chrono::milliseconds;

// The barrier message is written with its terminating zero, so each write is three bytes.
constexpr char kGo[3] = {'G', 'O', 0};
// Length of one connect wait; a slice that runs out in full is not counted as a failed wait.
constexpr milliseconds kConnectSlice{1000};
// Step of the loop-forever wait, which only looks for a stop between steps.
constexpr milliseconds kForeverStep{5000};
// Failed waits for a workload's connection, 10 ms apart, before the barrier goes on without it.
constexpr int kConnectRetries = 255;

// The seed of one cycle's draw: the time and the local date, anew every cycle.
unsigned PostRunSeedNow()
{
    // Seconds since the epoch plus day of month, month (1 to 12) and four-digit year; two calls
    // within the same second give the same seed and so the same draw.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<unsigned>(static_cast<uint64_t>(now) + static_cast<uint64_t>(local.tm_mday) +
                                 static_cast<uint64_t>(local.tm_mon + 1) + static_cast<uint64_t>(local.tm_year + 1900));
}

}  // namespace

int RandomPostRunMs(unsigned seed)
{
    // rand_r works on the copy of `seed`, so the draw depends only on the argument; a draw of 57
    // gives 57 % 29 + 1 = 29, so 29000 ms, and a draw of 0 gives 1000 ms.
    return (rand_r(&seed) % 29 + 1) * 1000;
}

CPMaxThread::CPMaxThread(const CPmaxThreadData& data, std::shared_ptr<IWorkloadLauncher> launcher,
                         std::filesystem::path pipeFolder, LaunchReport onLaunched, IThreadStarter& threads)
    : m_data(data),
      m_launcher(std::move(launcher)),
      m_pipeFolder(std::move(pipeFolder)),
      m_onLaunched(std::move(onLaunched)),
      m_threads(threads),
      m_log(data.m_pLog)
{
}

CPMaxThread::~CPMaxThread()
{
    // Order matters: the thread must have ended before KillWorkers touches the workers and pipes
    // it owns while it runs.
    RequestStop();
    Join();
    KillWorkers();
}

int CPMaxThread::Start()
{
    // A second Start while the thread exists does nothing and reports success.
    if (m_thread.joinable())
        return 0;
    // The lambda ignores the token the starter passes and uses m_stop, which is what RequestStop
    // signals; m_result is written before the thread ends, so Result is read only after Join.
    return m_threads.Start(m_thread, [this](std::stop_token) { m_result = SpikeLoop(m_stop.get_token()); });
}

void CPMaxThread::RequestStop()
{
    m_stop.request_stop();
}

void CPMaxThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

const char* CPMaxThread::TestName() const
{
    // Test 7 is the App variant; every other value reads as plain PMAX in messages.
    return m_data.m_nTest == 7 ? "PMAX.App" : "PMAX";
}

bool CPMaxThread::Chosen(int socket) const
{
    // Callers pass only sockets below kMaxSockets (16), inside the 32-entry selection array.
    return m_data.m_socketSelected[static_cast<size_t>(socket)] != 0;
}

int CPMaxThread::PostRunMs() const
{
    // The random time is drawn anew on each call, so each cycle gets its own post-run length;
    // otherwise the fixed m_nPostRunMs, where 0 means until stopped.
    return m_data.m_bRandomPostRun ? RandomPostRunMs(PostRunSeedNow()) : m_data.m_nPostRunMs;
}

int CPMaxThread::SpikeLoop(std::stop_token stop)
{
    bool firstCycle = true;
    for (;;) {
        bool unsupported = false;
        bool refused = false;
        const int launched = LaunchWorkloads(stop, unsupported, refused);
        // Only the first cycle's launch result reaches the callback, which the supervisor turns
        // into its Start result.
        if (firstCycle && m_onLaunched)
            m_onLaunched(launched);
        firstCycle = false;
        // An unsupported processor ends the run at once; workloads already started on earlier
        // sockets are killed here.
        if (unsupported) {
            KillWorkers();
            return kNoSpikeWorkload;
        }
        // On a stop or a closed launcher, the workloads started so far are left for the owner's
        // KillWorkers after Join.
        if (stop.stop_requested() || refused)
            return kStopped;

        if (m_data.m_bMessages)
            m_log.Info("Waiting for %s Spike pre-sync... %d msec\n", TestName(), m_data.m_nPreSyncMs);
        switch (ReleaseBarrier(stop)) {
        case Barrier::kReleased:
            break;
        case Barrier::kStopped:
            return kStopped;
        case Barrier::kNoPipe:
            // Without a pipe the workloads would never get "GO", so they are ended before the
            // result is returned.
            KillWorkers();
            return kNoPipe;
        }

        const int postRunMs = PostRunMs();
        if (m_data.m_bMessages)
            m_log.Info("Waiting for %s Spike post-run... %d msec %s\n", TestName(), postRunMs,
                       postRunMs == 0 ? "(Loop Forever)" : "");
        // A post-run time of zero or less keeps the spike running until stopped; the owner ends
        // the workloads after Join.
        if (postRunMs <= 0) {
            while (WaitUnlessStopped(stop, kForeverStep)) {
            }
            return kStopped;
        }
        if (!WaitUnlessStopped(stop, milliseconds(postRunMs)))
            return kStopped;
        // Post-run elapsed: the spike ends for this cycle before the idle wait.
        KillWorkers();

        if (m_data.m_bMessages)
            m_log.Info("Waiting for %s Idle time... %d sec\n", TestName(), m_data.m_nIdleSec);
        if (m_data.m_nIdleSec > 0 && !WaitUnlessStopped(stop, std::chrono::seconds(m_data.m_nIdleSec)))
            return kStopped;
        // With sync-after-run the thread ends after one cycle so its creator can start the next
        // with fresh data; otherwise the loop launches again with the same data.
        if (m_data.m_bSyncAfterRun)
            return kCycleDone;
    }
}

int CPMaxThread::LaunchWorkloads(std::stop_token stop, bool& unsupported, bool& refused)
{
    // Launch counts start at zero because ReleaseBarrier makes one pipe per counted launch.
    m_started.fill(0);
    const System* system = SystemHolder::Get().GetSystem();
    // Without a system description nothing can be launched, which reads as 2, nothing to start.
    if (!system)
        return 2;
    const Topology& topology = *system->GetTopology();
    const CTestConfig& config = *CTestConfig::GetInstance();
    const int coreWorkloadFlag = config.m_nCoreWorkloadFlag != 0 ? 1 : 0;
    const int uncoreInTdpTest = config.m_bUncoreInTdpTest != 0 ? 1 : 0;
    // Only the first kMaxSockets (16) sockets are considered, even on a larger system.
    const int sockets = std::min(static_cast<int>(system->GetSocketCount()), kMaxSockets);
    bool attempted = false;
    bool failed = false;
    for (int s = 0; s < sockets && !stop.stop_requested(); ++s) {
        if (!Chosen(s))
            continue;
        const CPUSampler& sampler = *system->GetCPUSampler(static_cast<unsigned>(s));
        // Dravik and Ostrel processors get the ravcore command, Pellum and Quennor the spike
        // command, and any other processor is refused for the whole run.
        const bool coreWorkload = sampler.IsDravik() || sampler.IsOstrel();
        if (!coreWorkload && !sampler.IsPellum() && !sampler.IsQuennor()) {
            m_log.Error("No %s workload for the processor of CPU %d.\n", TestName(), s);
            unsupported = true;
            return 1;
        }
        // Positions per socket are capped at kMaxPositions; m is the socket's core count and h is
        // 1 when its cores carry two threads.
        const int n = std::min(static_cast<int>(topology.GetThreadCount(s, -1)), kMaxPositions);
        const int m = static_cast<int>(topology.GetCoreCount(s));
        const int h = sampler.GetCPU()->m_twinlane ? 1 : 0;
        for (int i = 0; i < n && !stop.stop_requested(); ++i) {
            if (m_data.m_bFirstCycle && m_data.m_bMessages)
                m_log.Info("Starting %s Test... cpu:%d, core:%d, thread:%d\n", TestName(), s, h ? i / 2 : i, i % 2);
            const LogicalProcessorEntry lp = WorkloadProcessor(topology, s, i);
            const WorkloadCommand command =
                coreWorkload ? CpuWorkloadCommand({.executable = kRavcoreExecutable,
                                                   .ostrel = sampler.IsOstrel() ? 1 : 0,
                                                   .socket = s,
                                                   .position = i,
                                                   .counter = m,
                                                   .twinlane = h,
                                                   .powerLevel = m_data.m_nPowerLevel,
                                                   .test = m_data.m_nTest,
                                                   .coreWorkloadFlag = coreWorkloadFlag,
                                                   .uncoreInTdpTest = uncoreInTdpTest,
                                                   .group = lp.group,
                                                   .bit = static_cast<uint64_t>(lp.bit)})
                             : SpikeWorkloadCommand({.socket = s,
                                                     .position = i,
                                                     .coreCount = m,
                                                     .twinlane = h,
                                                     .powerLevel = m_data.m_nPowerLevel,
                                                     .test = m_data.m_nTest,
                                                     .group = lp.group,
                                                     .bit = static_cast<uint64_t>(lp.bit)});
            attempted = true;
            const CoreThread place = WorkloadCoreThread(topology, s, i);
            std::string failure;
            // A start failure skips the rest of this socket, but later sockets are still tried;
            // the cycle then reports 1.
            if (!StartProcess({s, i, place.core, place.thread}, command, failure)) {
                // Refused because the stop began: the cycle ends here, without a word.
                if (m_launcher->Closed()) {
                    refused = true;
                    // A closed launcher means a stop is under way: 2 when nothing was started,
                    // else 0, since every launch that happened succeeded.
                    return m_workers.empty() ? 2 : 0;
                }
                m_log.Error("%s", StartFailedLine(failure).c_str());
                failed = true;
                break;
            }
            ++m_started[static_cast<size_t>(s)];
        }
    }
    // 2 when no chosen socket had a position to launch, 1 after any start failure, 0 when every
    // attempted launch succeeded.
    return !attempted ? 2 : failed ? 1 : 0;
}

bool CPMaxThread::StartProcess(const WorkloadSlot& slot, const WorkloadCommand& command, std::string& failure)
{
    // The launcher returns either a worker or a failure text; only a worker is kept, and m_workers
    // owns it until KillWorkers.
    WorkloadStart start = m_launcher->Launch(slot, command, m_data.m_pLog);
    if (!start.worker) {
        failure = std::move(start.failure);
        return false;
    }
    m_workers.push_back(std::move(start.worker));
    return true;
}

CPMaxThread::Barrier CPMaxThread::ReleaseBarrier(std::stop_token stop)
{
    // Every pipe exists before the first wait, so the workloads connect side by side.
    for (int s = 0; s < kMaxSockets; ++s) {
        auto& pipes = m_pipes[static_cast<size_t>(s)];
        for (int j = 0; j < m_started[static_cast<size_t>(s)]; ++j) {
            auto pipe = std::make_unique<platform::LocalPipeServer>();
            const int error = pipe->Create(m_pipeFolder, platform::PipeName(s, j));
            // On the first failure, pipes already made stay in m_pipes until the caller's
            // KillWorkers closes them.
            if (error != 0) {
                const std::string text = FormatString("Cannot create pipe %s: %s\n", platform::PipeName(s, j).c_str(),
                                                      std::strerror(error));
                m_log.Error("%s", text.c_str());
                // Without its pipes the test would load the processors with no spike at all.
                m_launcher->ReportLoss("Error: " + text);
                return Barrier::kNoPipe;
            }
            pipes.push_back(std::move(pipe));
        }
    }
    for (auto& pipes : m_pipes) {
        for (auto& pipe : pipes) {
            // The waits run one pipe at a time in socket and position order; a stop during any of
            // them abandons the barrier.
            if (!WaitForWorkload(*pipe, stop))
                return Barrier::kStopped;
        }
    }
    // A negative pre-sync time counts as none.
    if (!WaitUnlessStopped(stop, milliseconds(std::max(m_data.m_nPreSyncMs, 0))))
        return Barrier::kStopped;
    int refusal = 0;
    {
        // Nothing else between the writes, and no woken workload takes the writer's CPU
        // before the last "GO" is out: the spikes start together.
        const platform::UrgentSection urgent;
        for (auto& pipes : m_pipes) {
            for (auto& pipe : pipes)
                pipe->Write(kGo, sizeof kGo);
        }
        // Nonzero when raised priority was refused; the writes went out at ordinary priority all
        // the same.
        refusal = urgent.Error();
    }
    // Reported once per spike thread, so repeated cycles do not repeat the line.
    if (refusal != 0 && !m_urgentRefusalReported) {
        m_urgentRefusalReported = true;
        m_log.Info("GO sent at ordinary priority (real-time priority refused: %s)\n", std::strerror(refusal));
    }
    // The pipes are done once "GO" is out; the next cycle makes fresh ones.
    ClosePipes();
    return Barrier::kReleased;
}

bool CPMaxThread::WaitForWorkload(platform::LocalPipeServer& pipe, std::stop_token stop)
{
    // Each slice ends connected (true), runs out in full with no client (retried, not counted), or
    // returns early; early returns are counted and followed by a 10 ms pause, and the 256th gives
    // up with true after about 2.5 s of pauses, so one broken pipe cannot hold the barrier; only a
    // stop gives false.
    int failures = 0;
    for (;;) {
        const auto begun = std::chrono::steady_clock::now();
        if (pipe.WaitForClient(kConnectSlice, stop))
            return true;
        if (stop.stop_requested())
            return false;
        if (std::chrono::steady_clock::now() - begun >= kConnectSlice)
            continue;  // not connected yet: a workload that never connects holds the barrier
        if (++failures > kConnectRetries)
            return true;
        if (!WaitUnlessStopped(stop, milliseconds(10)))
            return false;
    }
}

void CPMaxThread::ClosePipes()
{
    for (auto& pipes : m_pipes)
        pipes.clear();
}

void CPMaxThread::KillWorkers()
{
    // The pipes close first, then the processes.
    ClosePipes();
    // Every kill first, then the reaping: the spike ends on every processor at once.
    for (auto& worker : m_workers)
        worker->SignalTermination();
    for (auto& worker : m_workers) {
        worker->TerminateProcess();
        worker->Close();
    }
    // Popping from the back destroys the managers in reverse launch order; m_started is reset so a
    // later ReleaseBarrier makes no pipes for ended workers.
    while (!m_workers.empty())
        m_workers.pop_back();
    m_started.fill(0);
}
