#pragma once
#include "LogMutex.h"
#include "LogSink.h"
#include "ProcessMgr.h"

#include <functional>
#include <mutex>
#include <vector>

// A workload's child-process manager: each piece of output becomes one message-log line
// "CPU:%02d CORE:%02d LP:%02d Process - %s" (colour 24, errors 22), written under the log
// mutex; a piece is dropped when the mutex is not free within 100 ms or there is no sink.
class CProcessMgrKLF : public CProcessMgr {
public:
    // `core`: the core's index in its socket; `thread`: the thread within the core (as the
    // Monitor numbers them).
    CProcessMgrKLF(CLogMutex& logMutex, int socket, int core, int thread = 0);
    ~CProcessMgrKLF() override;

    void OnOutput(const std::string& text) override;
    void OnError(const std::string& text) override;
    void OnUnexpectedEnd(const std::string& how, const std::string& reason) override;

    // `handler` gets "Error: Workload CPU:%02d CORE:%02d LP:%02d <how> during the test.\n" when the
    // workload ends by itself (killed or crashed), ending ": <its last line>" instead of "." when it
    // exited; an end seen before the handler was added is handed to it at once.
    void AddLossHandler(std::function<void(const std::string&)> handler);

    // Set by the launcher before Open; the reader thread reads them.
    ILogSink* m_pLog = nullptr;  // not owned; null: output is read and discarded
    int m_nSocket = 0;
    int m_nCore = 0;
    int m_nLP = 0;
    int m_bMessages = 0;

private:
    void Forward(int colourIndex, const std::string& text);

    CLogMutex& m_logMutex;
    std::mutex m_lossMutex;
    std::vector<std::function<void(const std::string&)>> m_lossHandlers;
    std::string m_loss;  // the end's message once seen
};
