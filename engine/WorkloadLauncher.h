#pragma once
#include <memory>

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
};

// Starts the workload as a hidden child with redirected output, messages on, under the test
// configuration's log mutex.
class CProcessLauncher final : public IWorkloadLauncher {
public:
    std::unique_ptr<CProcessMgrKLF> Launch(int socket, int index, const WorkloadCommand& command,
                                           ILogSink* sink) override;
};
