/*
 * Tags each piece of a workload's output with its socket, core and thread and forwards it to the
 * log sink, and turns an unexpected end into a loss message kept for current and later handlers.
 */
#include "ProcessMgrKLF.h"

#include <cstdio>

CProcessMgrKLF::CProcessMgrKLF(CLogMutex& logMutex, int socket, int core, int thread)
    : m_nSocket(socket), m_nCore(core), m_nLP(thread), m_logMutex(logMutex)
{
}

CProcessMgrKLF::~CProcessMgrKLF()
{
    // The reader calls our overrides: stop it while they still exist.
    Close();
}

void CProcessMgrKLF::OnOutput(const std::string& text)
{
    Forward(kLogColourOutput, text);
}

void CProcessMgrKLF::OnError(const std::string& text)
{
    Forward(kLogColourError, text);
}

void CProcessMgrKLF::OnUnexpectedEnd(const std::string& how, const std::string& reason)
{
    char text[160];
    std::snprintf(text, sizeof text, "Error: Workload CPU:%02d CORE:%02d LP:%02d %s during the test", m_nSocket,
                  m_nCore, m_nLP, how.c_str());
    std::lock_guard lock(m_lossMutex);
    // Socket 1, core 3, thread 0, "ended with exit code 3" and reason "out of memory" give "Error:
    // Workload CPU:01 CORE:03 LP:00 ended with exit code 3 during the test: out of memory\n".
    m_loss = text + (reason.empty() ? std::string(".") : ": " + reason) + "\n";
    for (const auto& handler : m_lossHandlers)
        handler(m_loss);
}

void CProcessMgrKLF::AddLossHandler(std::function<void(const std::string&)> handler)
{
    if (!handler)
        return;
    // Under the same mutex as the report, a handler added during an end either finds m_loss set or
    // is in the list when it is sent, never both.
    std::lock_guard lock(m_lossMutex);
    if (!m_loss.empty())
        handler(m_loss);
    m_lossHandlers.push_back(std::move(handler));
}

void CProcessMgrKLF::Forward(int colourIndex, const std::string& text)
{
    if (m_pLog == nullptr || m_bMessages == 0)
        return;
    CLogMutexLock lock(m_logMutex);
    // When the log mutex cannot be taken the piece is dropped rather than waiting on the reader
    // thread.
    if (!lock.Locked())
        return;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "CPU:%02d CORE:%02d LP:%02d Process - ", m_nSocket, m_nCore, m_nLP);
    m_pLog->AddLine(colourIndex, std::string(prefix) + text);
}
