#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What a finished run of a program left behind.
struct ProgramRun {
    bool exited = false;  // ended by exit(), not by a signal
    int status = -1;      // exit status when exited
    std::string out;
    std::string err;
};

// The folder of the built programs (KLF_BIN_DIR).
std::filesystem::path BinDir();

// Runs `program` with `args` to its end, stdin empty, stdout and stderr captured. The environment is
// this process's with `env` set over it (an empty value removes the variable).
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {});

// A process started in the background, killed and reaped on every way out of a test.
class BackgroundProcess {
public:
    // `env` over this process's environment, as RunProgram.
    BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // True while the process has not ended (it is not reaped here).
    bool Running() const;
    // Reaps the process, waiting for it; true when a SIGKILL ended it.
    bool WaitKilledBySigkill();
    // Sends `signal` to the process.
    bool Signal(int signal) const;
    // Reaps the process, waiting at most `timeoutMs`; false when it has not ended by then.
    bool WaitExited(int timeoutMs, ProgramRun& run);

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// While it lives, programs started by this process write no core file (a SIGQUIT that ends one
// would leave one in the working folder).
class NoCoreDumps {
public:
    NoCoreDumps();
    ~NoCoreDumps();
    NoCoreDumps(const NoCoreDumps&) = delete;
    NoCoreDumps& operator=(const NoCoreDumps&) = delete;

private:
    rlimit m_saved{};
};

// Holds the lock a running GUI holds, as a GUI of another process would.
class HeldGuiLock {
public:
    HeldGuiLock();
    ~HeldGuiLock();
    HeldGuiLock(const HeldGuiLock&) = delete;
    HeldGuiLock& operator=(const HeldGuiLock&) = delete;

    bool Held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};
