/*
 * Runs one child process through platform::ChildProcess and, when m_bRedirect is set, a reader
 * thread started through m_threads that loops ReadPiece over the child's output pipe, keeps its
 * last line and passes each piece to OnOutput. When the pipe closes or the child exits, the reader
 * drains what is left and reports the end through ReportEnd, unless TerminateProcess or
 * SignalTermination marked it as requested. Close joins the reader from any other thread and then
 * closes the pipe.
 */
#include "ProcessMgr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

// Runs of blanks and tabs count as one separator, and leading or trailing ones give no empty
// argument: "  a\tb  c " yields {"a","b","c"}; an empty or all-blank line yields an empty vector,
// which LaunchChildProcess rejects with EINVAL.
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
    // Called on the reader, Close only requests a stop and leaves the thread joinable, hence the
    // detach below.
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
    // errno carries the launch error that LaunchChildProcess stored last.
    if (!LaunchChildProcess(argv)) {
        result = false;
        error = errno;
    } else if (m_bRedirect) {
        // Without redirection no reader runs, so no output is read and no unexpected end is ever
        // reported.
        error = m_threads->Start(m_reader, [this](std::stop_token stop) { ReaderThreadProc(stop); });
        if (error != 0) {
            result = false;
            // Nobody would read its output or see it end: the start has failed, the child goes.
            TerminateProcess();
            char systemText[128];
            m_launchFailure = "Cannot start the output reader of " + argv[0] + ": " +
                              strerror_r(error, systemText, sizeof systemText);
        }
    }
    if (!result)
        ReportLastError("ProcessMgr: Open Process error!\n", error);
    return result;
}

bool CProcessMgr::LaunchChildProcess(const std::vector<std::string>& argv)
{
    // EINVAL stands for an empty argument vector, which never reaches Start.
    int error = EINVAL;
    if (!argv.empty()) {
        try {
            error = m_child.Start(argv, m_bRedirect != 0);
        } catch (const std::system_error& e) {
            // The thread that starts every child could not be made.
            error = e.code().value() != 0 ? e.code().value() : EAGAIN;
        }
    }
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
        const std::string piece(buffer, static_cast<size_t>(n));
        KeepLastLine(piece);
        OnOutput(piece);
        return 1;
    }
    if (n == 0)
        return 2;
    // A negative count with EAGAIN or EWOULDBLOCK means the pipe is empty for now, not failed.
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
    // Checked before and after PeekExit: TerminateProcess or SignalTermination on another thread
    // may mark the end as requested while the exit is looked up, and a requested end is not
    // reported.
    if (m_terminated)
        return;
    const auto end = m_child.PeekExit();
    if (!end || m_terminated)
        return;
    // A signal says itself why; a workload that exits has said why in its last line.
    const std::string reason = end->signalled ? std::string() : LastLine();
    char text[128];
    if (end->signalled)
        std::snprintf(text, sizeof text, "ProcessMgr: Process ended by signal %d (%s)", end->code,
                      sigdescr_np(end->code) ? sigdescr_np(end->code) : "unknown signal");
    else
        std::snprintf(text, sizeof text, "ProcessMgr: Process ended (exit code %d)", end->code);
    OnError(std::string(text) + (reason.empty() ? "" : ": " + reason) + "\n");
    // The same end without the prefix, for OnUnexpectedEnd.
    char how[96];
    if (end->signalled)
        std::snprintf(how, sizeof how, "ended by signal %d (%s)", end->code,
                      sigdescr_np(end->code) ? sigdescr_np(end->code) : "unknown signal");
    else
        std::snprintf(how, sizeof how, "ended with exit code %d", end->code);
    OnUnexpectedEnd(how, reason);
}

void CProcessMgr::KeepLastLine(std::string_view piece)
{
    std::lock_guard lock(m_lineMutex);
    // CR and LF both end a line and empty lines are skipped: pieces "ab\r" and "\ncd" leave
    // m_lastLine "ab" and m_partialLine "cd".
    for (char c : piece) {
        if (c == '\n' || c == '\r') {
            if (!m_partialLine.empty())
                m_lastLine = std::move(m_partialLine);
            m_partialLine.clear();
        } else if (m_partialLine.size() < kChunkBytes) {
            m_partialLine += c;
        }
    }
}

std::string CProcessMgr::LastLine() const
{
    std::lock_guard lock(m_lineMutex);
    return m_partialLine.empty() ? m_lastLine : m_partialLine;
}

int CProcessMgr::ReaderThreadProc(std::stop_token stop)
{
    // Recorded so Close can tell it runs on this thread.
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
        // Nothing to read: wait up to m_pollMs for output, the child's exit or a stop; on exit the
        // rest of the pipe is drained first, so the last line is known when the end is reported.
        switch (m_child.WaitForOutput(m_pollMs, stop)) {
        case platform::ChildProcess::Event::Exited: {
            const int drained = DrainOutput();
            ReportEnd();
            return drained == -1 ? -1 : 0;
        }
        case platform::ChildProcess::Event::Stopped:
            // A stop request ends the reader without draining.
            return 1;
        default:
            break;
        }
    }
}

void CProcessMgr::Close()
{
    // Joining from the reader itself would deadlock, so only a stop is requested; the pipe stays
    // open.
    if (m_readerThreadId.load() == std::this_thread::get_id()) {
        m_reader.request_stop();
        return;
    }
    // Serialises concurrent closers so only one of them joins the reader.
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
    // Marked before the signal so the reader's ReportEnd treats the end as requested.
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
