#pragma once
#include <functional>
#include <memory>
#include <string>

#include "LogSink.h"
#include "ProcessMgrKLF.h"
#include "WorkloadCommands.h"

// Starts one workload for the test runner and the PMAX cycle. Tests put their own in its place
// to see the command lines without starting processes.
class IWorkloadLauncher {
public:
    virtual ~IWorkloadLauncher() = default;
    // The started workload's manager (its output goes to `sink`), or null when it could not
    // be started; the manager has then reported why.
    virtual std::unique_ptr<CProcessMgrKLF> Launch(int socket, int index, const WorkloadCommand& command,
                                                   ILogSink* sink) = 0;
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
    explicit CProcessLauncher(std::function<void(const std::string&)> reportFailure = {})
        : m_reportFailure(std::move(reportFailure))
    {
    }
    std::unique_ptr<CProcessMgrKLF> Launch(int socket, int index, const WorkloadCommand& command,
                                           ILogSink* sink) override;
    void ReportLoss(const std::string& text) override;

private:
    std::function<void(const std::string&)> m_reportFailure;
};
