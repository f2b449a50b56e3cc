#pragma once
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "LogSink.h"
#include "ProcessMgrKLF.h"
#include "RunLog.h"
#include "WorkloadLauncher.h"
#include "platform/posix/LocalPipe.h"

// What one spike thread runs; its creator fills a fresh copy for every spike thread.
struct CPmaxThreadData {
    static constexpr int kMaxSockets = 32;

    int m_nTest = 6;           // 6 Pmax, 7 Pmax.App
    int m_nPowerLevel = 100;   // of the workloads
    int m_nPreSyncMs = 0;      // after every workload has connected
    int m_nPostRunMs = 0;      // after "GO"; 0 = until stopped
    int m_nIdleSec = 0;        // after the workloads are ended
    int m_bRandomPostRun = 0;  // post-run time drawn from 1 to 29 s
    int m_bSyncAfterRun = 0;   // end the thread after one cycle; its creator starts the next
    int m_bMessages = 0;       // write the progress lines
    int m_bFirstCycle = 0;     // log a start line for every launch
    std::array<int, kMaxSockets> m_socketSelected{};
    ILogSink* m_pLog = nullptr;  // null: standard output
};

// The random post-spike time drawn from `seed`: 1 to 29 whole seconds, in milliseconds (never 0,
// which would mean "until stopped").
int RandomPostRunMs(unsigned seed);

// One PMAX spike thread: starts a workload on every logical processor of the chosen sockets,
// waits until each has connected to its pipe, waits the pre-spike time, writes "GO" to all
// of them, lets them run the post-spike time, ends them, idles, then ends or goes round again.
//
// Every wait ends promptly on RequestStop. Stopping is: RequestStop, Join, then the owner's
// clean-up (KillWorkers, also done by the destructor); only the spike thread touches the
// workers and pipes while it runs, so nothing is closed or freed twice.
class CPMaxThread {
public:
    static constexpr int kMaxSockets = 16;
    static constexpr int kMaxPositions = 1024;
    // SpikeLoop results.
    static constexpr int kCycleDone = 0;
    static constexpr int kNoSpikeWorkload = 1;  // a chosen socket's processor has no PMAX workload
    static constexpr int kStopped = -2;  // also when the launcher was closed by a stop
    static constexpr int kNoPipe = -3;  // a pipe could not be made: no spike can be released

    // Called on the spike thread once its first cycle has launched: 0 every workload started,
    // 1 a start failed (or kNoSpikeWorkload), 2 nothing to start.
    using LaunchReport = std::function<void(int launchResult)>;

    // `threads` starts the spike thread.
    CPMaxThread(const CPmaxThreadData& data, std::shared_ptr<IWorkloadLauncher> launcher,
                std::filesystem::path pipeFolder, LaunchReport onLaunched = {},
                IThreadStarter& threads = SystemThreads());
    // Stops and joins the thread, then ends its workloads.
    ~CPMaxThread();
    CPMaxThread(const CPMaxThread&) = delete;
    CPMaxThread& operator=(const CPMaxThread&) = delete;

    // 0, or the errno value when the thread could not be started.
    int Start();
    // Any thread, any time, more than once.
    void RequestStop();
    void Join();
    // SpikeLoop's result, once joined.
    int Result() const { return m_result; }
    // Closes the pipes, ends every workload process and deletes the managers. On the spike
    // thread, or after Join.
    void KillWorkers();

private:
    int SpikeLoop(std::stop_token stop);
    // 0, 1 or 2 as LaunchReport; kNoSpikeWorkload also sets `unsupported`. `refused`: the
    // launcher was closed by a stop, so the launches ended there.
    int LaunchWorkloads(std::stop_token stop, bool& unsupported, bool& refused);
    bool StartProcess(const WorkloadSlot& slot, const WorkloadCommand& command, std::string& failure);
    // Every workload connected and released with "GO"; or a stop came; or a pipe could not be made.
    enum class Barrier { kReleased, kStopped, kNoPipe };
    Barrier ReleaseBarrier(std::stop_token stop);
    bool WaitForWorkload(platform::LocalPipeServer& pipe, std::stop_token stop);
    void ClosePipes();
    int PostRunMs() const;
    const char* TestName() const;
    bool Chosen(int socket) const;

    CPmaxThreadData m_data;
    std::shared_ptr<IWorkloadLauncher> m_launcher;
    std::filesystem::path m_pipeFolder;
    LaunchReport m_onLaunched;
    IThreadStarter& m_threads;
    CRunLog m_log;
    // Pipe of each socket and position; null where none is open.
    std::array<std::vector<std::unique_ptr<platform::LocalPipeServer>>, kMaxSockets> m_pipes;
    std::array<int, kMaxSockets> m_started{};
    std::vector<std::unique_ptr<CProcessMgrKLF>> m_workers;
    int m_result = kCycleDone;
    bool m_urgentRefusalReported = false;  // once per spike thread
    std::stop_source m_stop;
    std::jthread m_thread;
};
