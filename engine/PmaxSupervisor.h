#pragma once
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

#include "PMaxThread.h"
#include "RunLog.h"
#include "WorkloadLauncher.h"
#include "platform/posix/LocalPipe.h"

// The timings of a PMAX cycle.
struct CPmaxTimings {
    int preSyncMs = 0;
    int postRunMs = 0;
    int idleSec = 0;
    int randomPostRun = 0;
    int syncAfterRun = 0;
};

// The record of one spike thread: the chosen sockets, the test, where its lines go and its
// timings; progress lines on, workloads at full power. `firstCycle` logs every launch.
CPmaxThreadData MakePmaxThreadData(const std::array<int, CPmaxThreadData::kMaxSockets>& selected, int test,
                                   ILogSink* sink, const CPmaxTimings& timings, bool firstCycle);

// Runs PMAX spike threads one after the other until stopped, each on a record filled afresh,
// so that changed timings take effect with the next spike thread. Owns the run directory that
// holds the pipes, the supervisor thread and, through it, the current spike thread. Its owner
// calls Start (once) and Stop, one at a time.
class CPmaxSupervisor {
public:
    // Fills the record of one pass; `firstPass` is true for the first spike thread only.
    using RecordSource = std::function<void(CPmaxThreadData& data, bool firstPass)>;

    // `threads` starts the supervisor and its spike threads.
    CPmaxSupervisor(RecordSource fill, std::shared_ptr<IWorkloadLauncher> launcher,
                    IThreadStarter& threads = SystemThreads());
    // Stop.
    ~CPmaxSupervisor();
    CPmaxSupervisor(const CPmaxSupervisor&) = delete;
    CPmaxSupervisor& operator=(const CPmaxSupervisor&) = delete;

    // Makes the run directory and names it in KLF_RUN_DIR for the workloads (so call it before
    // other threads read the environment), starts the supervisor and waits until the first
    // spike thread has started its workloads: 0 all started, 1 a start failed (the cycle goes
    // on with the others until stopped), the run directory could not be made or a thread could
    // not be started (reported, and a loss to the launcher), 2 nothing to start (the supervisor
    // is stopped again).
    int Start(CRunLog& log);
    // Signals the supervisor and the current spike thread and joins both; the spike thread's
    // workloads and pipes are gone when it returns. More than once.
    void Stop();

private:
    void Supervise(std::stop_token stop);
    void ReportLaunch(int result);

    RecordSource m_fill;
    std::shared_ptr<IWorkloadLauncher> m_launcher;
    IThreadStarter& m_threads;
    platform::RunDirectory m_runDirectory;
    std::promise<int> m_firstLaunch;
    std::atomic<bool> m_launchReported{false};
    std::jthread m_thread;
};
