/*
 * Starts one workload as a CProcessMgrKLF child process and hands back its manager or the reason
 * it failed; also formats the log line of a failed start.
 */
#include "WorkloadLauncher.h"

#include "TestConfig.h"

WorkloadStart CProcessLauncher::Launch(const WorkloadSlot& slot, const WorkloadCommand& command, ILogSink* sink)
{
    auto manager =
        std::make_unique<CProcessMgrKLF>(CTestConfig::GetInstance()->m_logMutex, slot.socket, slot.core, slot.thread);
    manager->m_pLog = sink;
    manager->m_bMessages = 1;
    manager->m_bRedirect = 1;
    manager->m_threads = m_threads;
    if (!manager->Open(command)) {
        // An empty reason, which a stop gives, is not passed to the callback.
        if (m_reportFailure && !manager->LaunchFailure().empty())
            m_reportFailure("Error: " + manager->LaunchFailure() + "\n");
        return {nullptr, manager->LaunchFailure()};
    }
    // Converts through WorkloadStart's constructor with an empty failure.
    return manager;
}

void CProcessLauncher::ReportLoss(const std::string& text)
{
    if (m_reportFailure)
        m_reportFailure(text);
}

std::string StartFailedLine(const std::string& failure)
{
    return failure.empty() ? "StartProcess() failed.\n" : "StartProcess() failed. " + failure + "\n";
}
