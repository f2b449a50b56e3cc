#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <thread>

#include "ExecutablePath.h"
#include "ProcessIdentity.h"
#include "UrgentSection.h"

extern char** environ;

namespace platform {

namespace {

// glibc 2.36 declares the pidfd wrappers without C linkage in C++; the system calls serve.
int OpenPidFd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int SignalPidFd(int fd, int sig)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

bool IsExecutableFile(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

ChildExit ExitFromStatus(int status)
{
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

// Starts a child that dies with this process: the kernel's parent-death signal follows the thread
// that made it, so every child is made by this one thread, which lives until the process exits.
// (SIGKILL of klf then ends its workloads at once; a launch thread ending early would end them too.)
class SpawnThread {
public:
    static SpawnThread& Instance()
    {
        static SpawnThread instance;
        return instance;
    }

    // 0 or the errno value of the failed fork or exec.
    int Spawn(const char* program, char** args, char** env, int outFd, int nice, pid_t& pid)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_job == nullptr; });
        Job job{program, args, env, outFd, nice};
        m_job = &job;
        m_wake.notify_all();
        m_done.wait(lock, [&job] { return job.finished; });
        pid = job.pid;
        return job.error;
    }

    ~SpawnThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct Job {
        const char* program;
        char** args;
        char** env;
        int outFd;
        int nice;
        pid_t pid = -1;
        int error = 0;
        bool finished = false;
    };

    SpawnThread() : m_thread([this] { Run(); }) {}

    void Run()
    {
        // A launch is taken up the moment it is asked for and its child is made and exec'd
        // without waiting behind the load started before: the thread runs at real-time
        // priority where the system allows it (its work is a few system calls per launch).
        const UrgentSection urgent;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || (m_job && !m_job->finished); });
            if (m_quit)
                return;
            Start(*m_job);
            m_job->finished = true;
            m_job = nullptr;
            m_done.notify_all();
        }
    }

    // vfork rather than fork: fork copies the page tables of this (large) process while it holds
    // the memory-map lock, and every other thread that touches a new page waits meanwhile; on a
    // loaded machine the window's thread froze for hundreds of milliseconds per launch. The vfork
    // child shares our memory until its exec, so it runs with every signal blocked (no handler of
    // ours may run on the shared memory) and makes plain system calls only.
    static void Start(Job& job)
    {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            job.error = errno;
            return;
        }
        sigset_t all;
        sigset_t saved;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &saved);
        const pid_t parent = ::getpid();
        const pid_t pid = ::vfork();
        if (pid == 0)
            ExecChild(job, parent, report[1]);
        const int forkError = errno;
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        ::close(report[1]);
        if (pid < 0) {
            job.error = forkError;
            ::close(report[0]);
            return;
        }
        // The child has exec'd or exited by now; a failure left its errno in the pipe.
        int error = 0;
        ssize_t n;
        do {
            n = ::read(report[0], &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        ::close(report[0]);
        if (n == sizeof error) {
            ::waitpid(pid, nullptr, 0);
            job.error = error;
            return;
        }
        // The workload's own policy, now that its exec is done (see ExecChild).
        const sched_param ordinary{};
        ::sched_setscheduler(pid, SCHED_OTHER, &ordinary);
        job.pid = pid;
    }

    // In the vfork child, all signals blocked: system calls only, no allocation, no return.
    [[noreturn]] static void ExecChild(const Job& job, pid_t parent, int report)
    {
        auto fail = [report](int error) {
            [[maybe_unused]] auto n = ::write(report, &error, sizeof error);
            ::_exit(127);
        };
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);  // the parent died before the signal was set
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, STDIN_FILENO) < 0)
            fail(errno);
        if (job.outFd >= 0 && (::dup2(job.outFd, STDOUT_FILENO) < 0 || ::dup2(job.outFd, STDERR_FILENO) < 0))
            fail(errno);
        // The workload starts with default dispositions (we may ignore some, and our handlers
        // must not survive into it before exec) and nothing blocked.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction current {};
            if (sig != SIGKILL && sig != SIGSTOP && ::sigaction(sig, nullptr, &current) == 0 &&
                current.sa_handler != SIG_DFL)
                ::sigaction(sig, &defaults, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setpriority(PRIO_PROCESS, 0, job.nice);  // a refusal leaves the spawning thread's value
        // Exec'd at the spawning thread's real-time priority, if it has one, so that the launch
        // does not wait behind the load; every thread the workload makes is born ordinary, and
        // the spawning thread gives its main thread the ordinary policy right after the exec.
        if (::sched_getscheduler(0) == SCHED_FIFO) {
            sched_param param{};
            ::sched_getparam(0, &param);
            const sched_param ordinary{};
            if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0)
                ::sched_setscheduler(0, SCHED_OTHER, &ordinary);
        }
        ::execve(job.program, job.args, job.env);
        fail(errno);
        __builtin_unreachable();  // fail() ends the child
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Job* m_job = nullptr;
    bool m_quit = false;
    std::thread m_thread;
};

// One step below the thread that starts the child: the launcher's threads (and those of the
// program around it) keep an edge over the load they start, so their cadence holds when every
// CPU is busy with it.
int ChildNice()
{
    // The own thread's value cannot be refused; -1 is a nice value here, not an error.
    return std::min(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())) + 1, 19);
}

}  // namespace

int PollWithStop(std::span<pollfd> fds, std::chrono::milliseconds timeout, std::stop_token stop)
{
    const int ms = static_cast<int>(std::max<int64_t>(0, timeout.count()));
    if (!stop.stop_possible())
        return ::poll(fds.data(), fds.size(), ms);
    if (stop.stop_requested())
        return -2;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return ::poll(fds.data(), fds.size(), ms);
    std::vector<pollfd> all(fds.begin(), fds.end());
    all.push_back({wake, POLLIN, 0});
    int result;
    {
        std::stop_callback onStop(stop, [wake] {
            const uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
        });
        result = ::poll(all.data(), all.size(), ms);
    }
    ::close(wake);
    if (stop.stop_requested())
        return -2;
    for (size_t i = 0; i < fds.size(); ++i)
        fds[i].revents = all[i].revents;
    return result;
}

std::filesystem::path ProgramLocation(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return name;
    const auto own = ExecutableDirectory();
    return own.empty() ? std::filesystem::path() : own / name;
}

std::filesystem::path ResolveProgram(const std::string& name)
{
    const auto location = ProgramLocation(name);
    return !location.empty() && IsExecutableFile(location) ? location : std::filesystem::path();
}

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess()
{
    if (Started())
        Terminate();
    CloseOutput();
    if (m_pidFd >= 0)
        ::close(m_pidFd);
}

int ChildProcess::Start(const std::vector<std::string>& argv, bool redirectOutput)
{
    if (Started() || argv.empty())
        return EINVAL;
    const auto program = ProgramLocation(argv[0]);
    struct stat st {};
    if (program.empty() || ::stat(program.c_str(), &st) != 0)
        return ENOENT;
    if (!IsExecutableFile(program))
        return EACCES;

    int pipeFds[2] = {-1, -1};
    if (redirectOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return errno;

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Our environment plus the owner marker: a later klf then knows this child belongs to a live run.
    const std::string ownerPrefix = std::string(kOwnerVariable) + "=";
    const std::string owner = ownerPrefix + OwnerMarker();
    std::vector<char*> env;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::string_view(*entry).substr(0, ownerPrefix.size()) != ownerPrefix)
            env.push_back(*entry);
    env.push_back(const_cast<char*>(owner.c_str()));
    env.push_back(nullptr);

    pid_t pid = -1;
    UrgentSection urgent;  // back on a CPU the moment the child has started
    const int rc = SpawnThread::Instance().Spawn(program.c_str(), args.data(), env.data(),
                                                 redirectOutput ? pipeFds[1] : -1, ChildNice(), pid);
    urgent.End();
    if (redirectOutput)
        ::close(pipeFds[1]);
    if (rc != 0) {
        if (redirectOutput)
            ::close(pipeFds[0]);
        return rc;
    }
    if (redirectOutput) {
        ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
        m_output = pipeFds[0];
    }
    m_pid = pid;
    m_pidFd = OpenPidFd(pid);  // -1 on old kernels: waits then poll the status instead
    return 0;
}

ssize_t ChildProcess::ReadOutput(char* buffer, size_t size)
{
    if (m_output < 0) {
        errno = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(m_output, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

ChildProcess::Event ChildProcess::WaitForOutput(std::chrono::milliseconds timeout, std::stop_token stop)
{
    pollfd fds[2] = {{m_output, POLLIN, 0}, {m_pidFd, POLLIN, 0}};
    const size_t count = m_pidFd >= 0 ? 2 : 1;
    const int rc = PollWithStop(std::span(fds, count), timeout, stop);
    if (rc == -2)
        return Event::Stopped;
    if (rc > 0 && fds[0].revents != 0)
        return Event::Output;
    if (rc > 0 && count == 2 && fds[1].revents != 0)
        return Event::Exited;
    if (count == 1 && PeekExit())
        return Event::Exited;
    return Event::TimedOut;
}

void ChildProcess::CloseOutput()
{
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
}

std::optional<ChildExit> ChildProcess::PeekExit() const
{
    std::lock_guard lock(m_mutex);
    if (m_reaped || !Started())
        return m_exit;
    siginfo_t info{};
    const int rc = m_pidFd >= 0 ? ::waitid(P_PIDFD, m_pidFd, &info, WEXITED | WNOHANG | WNOWAIT)
                                : ::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc != 0 || info.si_pid == 0)
        return std::nullopt;
    if (info.si_code == CLD_EXITED)
        return ChildExit{false, info.si_status};
    return ChildExit{true, info.si_status};
}

void ChildProcess::ReapLocked(int options)
{
    if (m_reaped || !Started())
        return;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(m_pid, &status, options);
    } while (rc < 0 && errno == EINTR);
    if (rc == m_pid) {
        m_exit = ExitFromStatus(status);
        m_reaped = true;
    } else if (rc < 0) {
        m_reaped = true;  // not our child any more (ECHILD): nothing left to reap
    }
}

bool ChildProcess::TryReap()
{
    std::lock_guard lock(m_mutex);
    ReapLocked(WNOHANG);
    return m_reaped;
}

std::optional<ChildExit> ChildProcess::Wait(std::chrono::milliseconds timeout, std::stop_token stop)
{
    if (!Started())
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (TryReap()) {
            std::lock_guard lock(m_mutex);
            return m_exit;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        if (m_pidFd >= 0) {
            pollfd fd{m_pidFd, POLLIN, 0};
            if (PollWithStop(std::span(&fd, 1), left, stop) == -2)
                return std::nullopt;
        } else {
            pollfd none{-1, 0, 0};
            if (PollWithStop(std::span(&none, 1), std::min(left, std::chrono::milliseconds(10)), stop) == -2)
                return std::nullopt;
        }
    }
}

void ChildProcess::Terminate()
{
    std::lock_guard lock(m_mutex);
    if (m_reaped || !Started())
        return;
    KillLocked();
    ReapLocked(0);
}

void ChildProcess::Kill()
{
    std::lock_guard lock(m_mutex);
    if (!m_reaped && Started())
        KillLocked();
}

void ChildProcess::KillLocked()
{
    if (m_pidFd >= 0)
        SignalPidFd(m_pidFd, SIGKILL);
    else
        ::kill(m_pid, SIGKILL);
}

}  // namespace platform
