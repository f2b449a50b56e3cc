#pragma once
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace platform {

// Polls `fds` until one is ready, the timeout passes or `stop` is requested; a stop request
// wakes the poll at once. Returns poll()'s result, or -2 when stopped.
int PollWithStop(std::span<pollfd> fds, std::chrono::milliseconds timeout, std::stop_token stop);

// Where a program started by bare name is looked for: in the folder of the running executable
// only, never on PATH or in the current folder (a program planted there must not run with our
// rights). A name with a slash stands as it is. Empty when the own folder cannot be told.
std::filesystem::path ProgramLocation(const std::string& name);
// ProgramLocation when an executable regular file is there, else empty.
std::filesystem::path ResolveProgram(const std::string& name);

// How a child ended.
struct ChildExit {
    bool signalled = false;  // killed by `code` as a signal, else exited with `code`
    int code = 0;
};

// One child process: started from an argument vector (no shell), no console, standard input
// from /dev/null, standard output and error on one non-blocking pipe, one nice step below the
// thread that starts it. The destructor ends a child still running and reaps it, so no zombie
// is ever left.
class ChildProcess {
public:
    enum class Event { Output, Exited, Stopped, TimedOut };

    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (see ResolveProgram), at real-time priority until the child has started
    // where the system allows it, so that a launch is not held up behind the load on the CPUs. 0 on success, else the errno value (ENOENT when
    // nothing is at ProgramLocation, EACCES when it is no executable file). A started object cannot be started again. Without
    // `redirectOutput` the child writes to this process's standard output and error.
    int Start(const std::vector<std::string>& argv, bool redirectOutput = true);

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Reads at most `size` bytes of output: > 0 bytes read, 0 at end of output (every writer
    // closed), -1 with errno set (EAGAIN: nothing waiting).
    ssize_t ReadOutput(char* buffer, size_t size);
    // Waits up to `timeout` for output, the child's end or a stop request.
    Event WaitForOutput(std::chrono::milliseconds timeout, std::stop_token stop = {});
    void CloseOutput();

    // How the child ended, without reaping it; empty while it runs.
    std::optional<ChildExit> PeekExit() const;
    // Waits until the child ends (then reaps it), the timeout passes or `stop` is requested.
    std::optional<ChildExit> Wait(std::chrono::milliseconds timeout, std::stop_token stop = {});
    // Ends the child at once (SIGKILL: a workload ends with no chance to clean up) and reaps it.
    void Terminate();
    // Sends the SIGKILL of Terminate without waiting, so that many children can end side by
    // side; Terminate then only reaps.
    void Kill();
    // Reaps the child when it has ended; true once it is reaped.
    bool TryReap();

private:
    void ReapLocked(int options);
    void KillLocked();

    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_output = -1;
    mutable std::mutex m_mutex;  // guards reaping against signalling a reused pid
    bool m_reaped = false;
    std::optional<ChildExit> m_exit;
};

}  // namespace platform
