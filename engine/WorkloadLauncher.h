#pragma once
#include <functional>
#include <memory>
#include <string>

#include "LogSink.h"
#include "ProcessMgrKLF.h"
#include "WorkloadCommands.h"

// Where a workload runs: its socket; the launch index (the logical processor's position in the
// socket for CPU and PMAX workloads, the core for memory and Pmem ones); and, for its output
// lines, the core's index in the socket and the thread within the core.
struct WorkloadSlot {
    int socket = 0;
    int index = 0;
    int core = 0;
    int thread = 0;
};

// What a launch gives: the started workload's manager, or none and why not (the system's text;
// empty when a stop refused it).
struct WorkloadStart {
    WorkloadStart(std::unique_ptr<CProcessMgrKLF> started = nullptr, std::string why = {})
        : worker(std::move(started)), failure(std::move(why))
    {
    }
    std::unique_ptr<CProcessMgrKLF> worker;
    std::string failure;
};

// Starts one workload for the test runner and the PMAX cycle. Tests put their own in its place
// to see the command lines without starting processes.
class IWorkloadLauncher {
public:
    virtual ~IWorkloadLauncher() = default;
    // The started workload's manager (its output goes to `sink`), or none when it could not be
    // started, with the reason.
    virtual WorkloadStart Launch(const WorkloadSlot& slot, const WorkloadCommand& command, ILogSink* sink) = 0;
    // True once a stop has closed the launcher: it starts nothing more, and a launch it
    // refused is the stop, not a failure.
    virtual bool Closed() const { return false; }
    // A started workload ended by itself while its test ran (the loss line of CProcessMgrKLF).
    virtual void ReportLoss(const std::string& text) {}
};

// Starts the workload as a hidden child with redirected output, messages on, under the test
// configuration's log mutex.
class CProcessLauncher final : public IWorkloadLauncher {
public:
    // `reportFailure` gets "Error: Cannot start <path>: <reason>\n" for each workload that does not
    // start, and the loss line of one that ends by itself during the test (for the console, which has
    // no message log to show the manager's own lines).
    // `threads` starts each workload's output reader.
    explicit CProcessLauncher(std::function<void(const std::string&)> reportFailure = {},
                              IThreadStarter& threads = SystemThreads())
        : m_reportFailure(std::move(reportFailure)), m_threads(&threads)
    {
    }
    WorkloadStart Launch(const WorkloadSlot& slot, const WorkloadCommand& command, ILogSink* sink) override;
    void ReportLoss(const std::string& text) override;

private:
    std::function<void(const std::string&)> m_reportFailure;
    IThreadStarter* m_threads;
};

// The line a failed workload start logs: "StartProcess() failed." and, when known, why.
std::string StartFailedLine(const std::string& failure);
