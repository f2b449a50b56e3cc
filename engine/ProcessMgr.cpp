#include "ProcessMgr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> argv;
    std::string token;
    for (char c : commandLine) {
        if (c == ' ' || c == '\t') {
            if (!token.empty())
                argv.push_back(std::move(token));
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        argv.push_back(std::move(token));
    return argv;
}

CProcessMgr::CProcessMgr() = default;

CProcessMgr::~CProcessMgr()
{
    Close();
    // Deleted on its own reader thread: the thread cannot join itself.
    if (m_reader.joinable() && m_reader.get_id() == std::this_thread::get_id())
        m_reader.detach();
}

bool CProcessMgr::Open(const std::string& commandLine)
{
    return Open(SplitCommandLine(commandLine));
}

bool CProcessMgr::Open(const std::vector<std::string>& argv)
{
    bool result = true;
    int error = 0;
    if (!LaunchChildProcess(argv)) {
        result = false;
        error = errno;
    } else if (m_bRedirect) {
        try {
            m_reader = std::jthread([this](std::stop_token stop) { ReaderThreadProc(stop); });
        } catch (const std::system_error& e) {
            result = false;
            error = e.code().value();
        }
    }
    if (!result)
        ReportLastError("ProcessMgr: Open Process error!\n", error);
    return result;
}

bool CProcessMgr::LaunchChildProcess(const std::vector<std::string>& argv)
{
    const int error = argv.empty() ? EINVAL : m_child.Start(argv, m_bRedirect != 0);
    if (error == 0)
        return true;
    char text[96];
    std::snprintf(text, sizeof text, "ProcessMgr: LaunchChildProcess failed (ErrCode=%d)\n", error);
    OnOutput(text);
    // Which file was looked for: a missing workload is then plain to see.
    const auto program = argv.empty() ? std::filesystem::path() : platform::ProgramLocation(argv[0]);
    char systemText[128];
    m_launchFailure = "Cannot start " + (program.empty() && !argv.empty() ? argv[0] : program.string()) + ": " +
                      strerror_r(error, systemText, sizeof systemText);
    OnError("ProcessMgr: " + m_launchFailure + "\n");
    errno = error;
    return false;
}

int CProcessMgr::ReadPiece()
{
    char buffer[kChunkBytes];
    const ssize_t n = m_child.ReadOutput(buffer, sizeof buffer);
    if (n > 0) {
        OnOutput(std::string(buffer, static_cast<size_t>(n)));
        return 1;
    }
    if (n == 0)
        return 2;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    ReportLastError("ProcessMgr: Read stdout pipe error!\n", errno);
    return -1;
}

int CProcessMgr::DrainOutput()
{
    for (;;) {
        switch (ReadPiece()) {
        case 1:
            continue;
        case 0:
            return 1;
        case 2:
            return 0;
        default:
            return -1;
        }
    }
}

void CProcessMgr::ReportEnd()
{
    if (m_terminated)
        return;
    const auto end = m_child.PeekExit();
    if (!end || m_terminated)
        return;
    char text[128];
    if (end->signalled)
        std::snprintf(text, sizeof text, "ProcessMgr: Process ended by signal %d (%s)\n", end->code,
                      sigdescr_np(end->code) ? sigdescr_np(end->code) : "unknown signal");
    else
        std::snprintf(text, sizeof text, "ProcessMgr: Process ended (exit code %d)\n", end->code);
    OnError(text);
    char how[96];
    if (end->signalled)
        std::snprintf(how, sizeof how, "ended by signal %d (%s)", end->code,
                      sigdescr_np(end->code) ? sigdescr_np(end->code) : "unknown signal");
    else
        std::snprintf(how, sizeof how, "ended with exit code %d", end->code);
    OnUnexpectedEnd(how);
}

int CProcessMgr::ReaderThreadProc(std::stop_token stop)
{
    m_readerThreadId = std::this_thread::get_id();
    for (;;) {
        const int read = ReadPiece();
        if (read == 1)
            continue;
        if (read == -1)
            return -1;
        if (read == 2) {
            // Every writer closed the pipe: the child is ending. Wait for it to say how.
            while (!stop.stop_requested()) {
                if (m_child.Wait(m_pollMs, stop)) {
                    ReportEnd();
                    break;
                }
            }
            return 0;
        }
        switch (m_child.WaitForOutput(m_pollMs, stop)) {
        case platform::ChildProcess::Event::Exited: {
            const int drained = DrainOutput();
            ReportEnd();
            return drained == -1 ? -1 : 0;
        }
        case platform::ChildProcess::Event::Stopped:
            return 1;
        default:
            break;
        }
    }
}

void CProcessMgr::Close()
{
    if (m_readerThreadId.load() == std::this_thread::get_id()) {
        m_reader.request_stop();
        return;
    }
    std::lock_guard lock(m_closeMutex);
    if (m_reader.joinable()) {
        m_reader.request_stop();
        m_reader.join();
    }
    m_readerThreadId = std::thread::id();
    m_child.CloseOutput();
    m_child.TryReap();
}

void CProcessMgr::ReportLastError(const std::string& message, int error)
{
    char systemText[128];
    const char* described = strerror_r(error, systemText, sizeof systemText);
    char text[264];
    std::snprintf(text, sizeof text, "ProcessMgr: %s (ERR:%u) - %s\n", message.c_str(), static_cast<unsigned>(error),
                  described);
    OnError(text);
}

void CProcessMgr::TerminateProcess()
{
    m_terminated = true;
    m_child.Terminate();
}

void CProcessMgr::SignalTermination()
{
    m_terminated = true;
    m_child.Kill();
}

bool CProcessMgr::HasExited() const
{
    return !m_child.Started() || m_child.PeekExit().has_value();
}
