/*
 * Starts the programs under test with posix_spawn and collects how they ended. RunProgram sends
 * stdout and stderr to files in a temporary folder and blocks until the child ends.
 * BackgroundProcess keeps the child's pid so a test can signal, poll, wait for and finally kill
 * it. Both build the child's environment from this process's environ with overrides applied.
 * NoCoreDumps and HeldGuiLock are scoped guards, one lowering the core-file limit that children
 * inherit, the other holding the GUI lock file with flock.
 */
#include "KlfProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/GuiInstanceLock.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Inherited entries whose names are overridden are dropped first, then each non-empty override is
// appended. For example, {DISPLAY: ""} removes DISPLAY=:0 and adds nothing.
std::vector<std::string> Environment(const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The name is the text before the first '='.
        if (!overrides.contains(text.substr(0, text.find('='))))
            env.push_back(text);
    }
    for (const auto& [name, value] : overrides)
        if (!value.empty())
            env.push_back(name + "=" + value);
    return env;
}

// The pointers point into texts, which must outlive the result and must not grow. The closing
// nullptr ends the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// argv and env are held by value here, so their strings outlive the posix_spawn call that reads
// the pointers. posix_spawn does not search PATH, so program must be a path.
pid_t Spawn(const fs::path& program, std::vector<std::string> argv, std::vector<std::string> env,
            const posix_spawn_file_actions_t* actions)
{
    pid_t pid = -1;
    auto argp = Pointers(argv);
    auto envp = Pointers(env);
    if (posix_spawn(&pid, program.c_str(), actions, nullptr, argp.data(), envp.data()) != 0)
        return -1;
    return pid;
}

}  // namespace

// An empty path when the variable is unset.
fs::path BinDir()
{
    const char* dir = std::getenv("KLF_BIN_DIR");
    return dir ? fs::path(dir) : fs::path();
}

ProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env)
{
    TempFolder folder("klf-run");
    const fs::path outPath = folder.Path() / "out";
    const fs::path errPath = folder.Path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from /dev/null, so a child that reads input gets end-of-file at once instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv[0] is the bare file name, as a shell would pass it.
    std::vector<std::string> argv{program.filename().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = Spawn(program, std::move(argv), Environment(env), &actions);
    posix_spawn_file_actions_destroy(&actions);

    ProgramRun run;
    int status = 0;
    // A failed spawn or wait returns the default run: not exited, status -1, no output.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return run;
    run.exited = WIFEXITED(status);
    // -1 when a signal ended the child.
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

BackgroundProcess::BackgroundProcess(const fs::path& program, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env)
{
    std::vector<std::string> argv{program.filename().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    m_pid = Spawn(program, std::move(argv), Environment(env), nullptr);
}

// Returns false once the child is reaped, so a pid the system may have reused is never signalled.
bool BackgroundProcess::Signal(int signal) const { return m_pid > 0 && !m_reaped && kill(m_pid, signal) == 0; }

bool BackgroundProcess::WaitExited(int timeoutMs, ProgramRun& run)
{
    // Polls every 10 ms. waited counts sleeps rather than real time, so 60'000 allows about 6000
    // polls.
    for (int waited = 0; m_pid > 0 && !m_reaped; waited += 10) {
        if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_reaped = true;
            break;
        }
        if (waited >= timeoutMs)
            return false;
        usleep(10'000);
    }
    // Reached after reaping, or at once when the start failed, which leaves exited false.
    run.exited = m_reaped && WIFEXITED(m_status);
    run.status = run.exited ? WEXITSTATUS(m_status) : -1;
    return m_reaped;
}

BackgroundProcess::~BackgroundProcess()
{
    // Kills and reaps a child that is still unreaped, so none outlives a test that ended early on
    // a failed ASSERT.
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &m_status, 0);
    }
}

bool BackgroundProcess::Running() const
{
    if (m_pid <= 0 || m_reaped)
        return false;
    // A killed child stays a zombie until reaped: look without reaping it.
    siginfo_t info{};
    // WNOWAIT leaves the exit status for a later WaitExited, and si_pid stays 0 while the child
    // has not changed state.
    return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool BackgroundProcess::WaitKilledBySigkill()
{
    // Blocks with no time limit until the child ends.
    if (m_pid > 0 && !m_reaped && waitpid(m_pid, &m_status, 0) == m_pid)
        m_reaped = true;
    return m_reaped && WIFSIGNALED(m_status) && WTERMSIG(m_status) == SIGKILL;
}

NoCoreDumps::NoCoreDumps()
{
    // Only the soft limit is lowered to 0. The saved limits come back on destruction.
    getrlimit(RLIMIT_CORE, &m_saved);
    rlimit none = m_saved;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &none);
}

NoCoreDumps::~NoCoreDumps()
{
    setrlimit(RLIMIT_CORE, &m_saved);
}

HeldGuiLock::HeldGuiLock()
{
    // The path is resolved from the current XDG_RUNTIME_DIR. LOCK_NB makes a lock held elsewhere
    // fail at once instead of waiting.
    m_fd = open(GuiInstanceLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    m_held = m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

HeldGuiLock::~HeldGuiLock()
{
    // Closing the descriptor also releases the flock.
    if (m_fd >= 0)
        close(m_fd);
}
