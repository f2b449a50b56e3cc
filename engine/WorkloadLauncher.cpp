#include "WorkloadLauncher.h"

#include "TestConfig.h"

std::unique_ptr<CProcessMgrKLF> CProcessLauncher::Launch(int socket, int index, const WorkloadCommand& command,
                                                         ILogSink* sink)
{
    auto manager = std::make_unique<CProcessMgrKLF>(CTestConfig::GetInstance()->m_logMutex, socket, index);
    manager->m_pLog = sink;
    manager->m_bMessages = 1;
    manager->m_bRedirect = 1;
    if (!manager->Open(command)) {
        if (m_reportFailure && !manager->LaunchFailure().empty())
            m_reportFailure("Error: " + manager->LaunchFailure() + "\n");
        return nullptr;
    }
    return manager;
}

void CProcessLauncher::ReportLoss(const std::string& text)
{
    if (m_reportFailure)
        m_reportFailure(text);
}
