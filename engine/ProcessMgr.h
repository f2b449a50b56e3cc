#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ThreadStarter.h"
#include "platform/posix/ChildProcess.h"

// Splits a workload command line into its argument vector at blanks and tabs. Nothing is
// quoted and no shell ever sees it.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// One hidden child process whose standard output and error, on one pipe, are read by a
// reader thread of its own and handed piece by piece (at most 255 bytes) to OnOutput.
// Close stops the reader; it never ends the child. TerminateProcess ends it.
class CProcessMgr {
public:
    static constexpr size_t kChunkBytes = 255;

    CProcessMgr();
    virtual ~CProcessMgr();
    CProcessMgr(const CProcessMgr&) = delete;
    CProcessMgr& operator=(const CProcessMgr&) = delete;

    // Starts the child and, with redirection, the reader. False after reporting the failure.
    bool Open(const std::string& commandLine);
    // The same with the argument vector as it stands: an argument may hold blanks.
    bool Open(const std::vector<std::string>& argv);
    // Stops the reader (at once, without draining) and releases the pipe. Callable from any
    // thread, more than once; on the reader thread it only asks the reader to stop.
    virtual void Close();
    virtual void OnOutput(const std::string& text) {}
    virtual void OnError(const std::string& text) {}
    // The child ended by itself, not by TerminateProcess: "ended by signal 9 (Killed)" or
    // "ended with exit code 3"; `reason`: the last line it printed when it exited, else empty.
    // Called on the reader thread.
    virtual void OnUnexpectedEnd(const std::string& how, const std::string& reason) {}
    // "ProcessMgr: <message> (ERR:<code>) - <system text>" to OnError.
    virtual void ReportLastError(const std::string& message, int error);

    // Ends the child (SIGKILL; Linux has no exit code of our choosing) and reaps it. The end is
    // not reported as a crash.
    void TerminateProcess();
    // Sends the end of TerminateProcess without waiting for it; TerminateProcess then reaps.
    // Ending many workloads: signal every one first, then reap, so they end side by side.
    void SignalTermination();
    // True once the child has ended (or was never started).
    bool HasExited() const;
    // After a failed Open, why: "Cannot start <the path looked for>: <system text>", or why its
    // output cannot be read; empty otherwise.
    const std::string& LaunchFailure() const { return m_launchFailure; }
    // The last line the child printed (without its line break), or the unfinished one after it.
    std::string LastLine() const;
    pid_t ProcessId() const { return m_child.Pid(); }

    // Redirect output and run the reader; both launchers set it before Open.
    int m_bRedirect = 0;
    // Starts the reader; set by the launcher before Open.
    IThreadStarter* m_threads = &SystemThreads();

protected:
    bool LaunchChildProcess(const std::vector<std::string>& argv);
    // Reads what is left after the child ended: 1 all read, 0 the pipe was found closed,
    // -1 on a read error.
    int DrainOutput();
    int ReaderThreadProc(std::stop_token stop);

private:
    // Reads one piece; 1 read, 0 nothing waiting, 2 pipe closed, -1 error (reported).
    int ReadPiece();
    void ReportEnd();
    void KeepLastLine(std::string_view piece);

    platform::ChildProcess m_child;
    std::jthread m_reader;
    std::atomic<std::thread::id> m_readerThreadId{};
    std::mutex m_closeMutex;
    std::atomic<bool> m_terminated{false};
    std::chrono::milliseconds m_pollMs{100};
    std::string m_launchFailure;
    mutable std::mutex m_lineMutex;
    std::string m_lastLine;     // the last finished line
    std::string m_partialLine;  // what follows it so far, at most one piece's worth kept
};
