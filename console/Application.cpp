/*
 * Runs the whole program in a fixed order. It installs the machine named by the environment, then
 * creates the profile registry key. For a GUI start it takes a per-user file lock, kills leftover
 * workloads and raises the priority. It then starts the hardware through the SystemHolder
 * singleton and checks every socket's processor. From there it either hands over to the GUI, or
 * prints the banner, parses the joined arguments into the CTestConfig singleton's command-line
 * settings, and runs a register pass or a console test. Scoped objects undo the lasting changes on
 * every return: the lock, the counter registers and the signal mask.
 */
#include "Application.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <stop_token>
#include <thread>

#include "console/CommandLine.h"
#include "console/ConsoleRun.h"
#include "console/RegisterPass.h"
#include "engine/LeftoverWorkloads.h"
#include "engine/TestConfig.h"
#include "hw/DriverServiceKeys.h"
#include "hw/System.h"
#include "hw/WindowsMSR.h"
#include "platform/MachineSetup.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProfileKey = "Software\\Quorl Corporation";
constexpr int kRaisedNice = -5;

// Held for as long as a GUI runs, so that a second GUI is refused; a crashed GUI's lock goes with it.
class GuiInstanceLock {
public:
    enum class State { Held, HeldElsewhere, Unavailable };

    // open either fails or yields a descriptor whose owner and file type fstat then checks. The
    // lock is taken only on a regular file owned by the effective user. O_CLOEXEC keeps programs
    // started later from inheriting the descriptor and holding the lock after this process ends.
    explicit GuiInstanceLock(const fs::path& path)
    {
        // No symbolic links and only a file of our own: the fallback folder is shared with other users.
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        struct stat st {};
        if (m_fd < 0 || fstat(m_fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
            // A failed open keeps its errno; a failed fstat, a foreign owner or a non-regular file
            // all report EPERM, and the state stays Unavailable.
            m_error = m_fd < 0 ? errno : EPERM;
            return;
        }
        // Non-blocking: EWOULDBLOCK means another open description holds the lock; any other error
        // leaves the state Unavailable with its errno.
        if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            m_state = State::Held;
        else if (errno == EWOULDBLOCK)
            m_state = State::HeldElsewhere;
        else
            m_error = errno;
    }
    ~GuiInstanceLock()
    {
        // Closing the descriptor releases the flock; -1 means open failed and there is nothing to
        // close.
        if (m_fd >= 0)
            close(m_fd);
    }
    GuiInstanceLock(const GuiInstanceLock&) = delete;
    GuiInstanceLock& operator=(const GuiInstanceLock&) = delete;

    State GetState() const { return m_state; }
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    // Stays Unavailable on every failure path of the constructor.
    State m_state = State::Unavailable;
    int m_error = 0;
};

// Puts the performance-monitoring registers back on every way out once the hardware has started.
class CounterRestorer {
public:
    CounterRestorer() = default;
    // Created only after the hardware started, so every later return of RunApplication restores
    // the counters of each socket the system reports.
    ~CounterRestorer() { RestoreCountersOnAllSockets(); }
    CounterRestorer(const CounterRestorer&) = delete;
    CounterRestorer& operator=(const CounterRestorer&) = delete;
};

// Raises the priority as far as allowed; a refusal changes nothing.
void RaisePriority()
{
    // getpriority may legitimately return -1, so only a cleared errno tells a failure from a real
    // value.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    // A lower nice value means a higher priority: a current 0 becomes -5, a current -10 is left
    // alone; a refused setpriority is ignored.
    if (errno == 0 && current > kRaisedNice)
        setpriority(PRIO_PROCESS, 0, kRaisedNice);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // scanned again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void PrintBanner(std::ostream& out)
{
    // The registered and trademark signs become ASCII "(R)" and "(TM)" for the console.
    const std::string title = ReplaceAll(ReplaceAll(kProductTitle, "\u00AE", "(R)"), "\u2122", "(TM)");
    out << "\n" << title << " " << kProductVersion << "\n" << "Release Date: " << kReleaseDate << "\n";
}

std::string JoinCommandLine(const std::vector<std::string>& args)
{
    // JoinArguments skips argv[0], so a program name goes first and the arguments follow, joined
    // by single spaces into the line ParseCommandLine splits at dashes.
    std::vector<const char*> argv{"klf"};
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    return JoinArguments(static_cast<int>(argv.size()), argv.data());
}

CommandLineContext ParserContext(const System& system)
{
    CommandLineContext ctx;
    ctx.socketCount = static_cast<int>(system.GetSocketCount());
    // Only socket 0's CPU is asked; with no sockets there are no graphics. The flag decides
    // whether -gt is accepted and listed in the usage.
    ctx.hasGraphics = ctx.socketCount > 0 && system.GetCPUSampler(0)->GetCPU()->HasGraphics();
    return ctx;
}

int RunRegisterPassWithOwnClient(const CCmdLineSettings& settings, const System& system, std::ostream& out,
                                 std::ostream& err)
{
    // A client of our own: the model's register reads turn a failure into 0, the pass must tell them apart.
    const auto msr = CreateWindowsMSR();
    if (!msr->Open()) {
        err << "Error: " << msr->GetErrorText() << "\n";
        return kExitRegisterAccessFailed;
    }
    // Each register-pass result maps to its own exit status; the line after the switch covers a
    // value outside the enum.
    switch (RunRegisterPass(settings, system, *msr, out)) {
    case RegisterPassResult::Done: return kExitOk;
    case RegisterPassResult::Refused: return kExitRefusedCommandLine;
    case RegisterPassResult::AccessFailed: return kExitRegisterAccessFailed;
    }
    return kExitRegisterAccessFailed;
}

// SIGINT and SIGTERM of a console run: blocked here, before any thread of the run exists (the
// threads inherit the block), and taken by one thread of their own that calls `onSignal` for
// the first. Later ones are dropped: the first has already stopped everything.
class CtrlCWatcher {
public:
    // The block applies to the calling thread; the watcher thread created below inherits it, as
    // sigtimedwait needs. Its 100 ms timeout lets a stop request end the loop within that time.
    explicit CtrlCWatcher(std::function<void()> onSignal)
    {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, &m_previousMask);
        m_thread = std::jthread([this, onSignal = std::move(onSignal)](std::stop_token stop) {
            constexpr timespec kPoll{0, 100'000'000};
            while (!stop.stop_requested()) {
                const int signal = sigtimedwait(&m_signals, nullptr, &kPoll);
                if (signal == SIGINT || signal == SIGTERM) {
                    onSignal();
                    return;
                }
            }
        });
    }
    ~CtrlCWatcher()
    {
        // The thread is joined before the drain so it cannot take a signal the drain is also
        // waiting for.
        m_thread.request_stop();
        m_thread.join();
        constexpr timespec kNoWait{0, 0};
        // Pending signals are consumed with zero wait so that restoring the old mask does not
        // deliver a queued Ctrl-C with its default action.
        while (sigtimedwait(&m_signals, nullptr, &kNoWait) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }
    CtrlCWatcher(const CtrlCWatcher&) = delete;
    CtrlCWatcher& operator=(const CtrlCWatcher&) = delete;

private:
    sigset_t m_signals{};
    sigset_t m_previousMask{};
    std::jthread m_thread;
};

int RunConsoleTest(System& system, const CCmdLineSettings& settings, std::ostream& out)
{
    // Turbo state of core 0 on socket 0, read before the run changes anything.
    const bool savedTurboEnabled = system.GetCPUSampler(0)->GetCPU()->IsCoreTurboEnabled(0);
    // The shared configuration is marked as a command-line run before ConsoleRun is constructed.
    CTestConfig::GetInstance()->m_bCmdLineRun = true;
    ConsoleRun run(system, settings, savedTurboEnabled, out);
    // After the run, so it is gone before the run is: a signal never reaches a finished run.
    const CtrlCWatcher watcher([&run] { run.OnCtrlCSignal(); });
    // Run then stop, always in this order; the exit status is kExitOk whatever the run did.
    run.RunCmdLineTest();
    run.StopCmdLineTest();
    return kExitOk;
}

int RunGui(const ApplicationOptions& options, std::ostream& err)
{
    // An empty runGui callback means this build has no GUI.
    if (!options.runGui) {
        err << "Error: The GUI is not available in this build. Give a command line (-h lists the options).\n";
        return kExitNotInThisBuild;
    }
    return options.runGui();
}

}  // namespace

fs::path GuiInstanceLockPath()
{
    // The effective user id in the name keeps users who share the temporary folder from locking
    // each other out.
    const std::string name = "klf-gui-" + std::to_string(geteuid()) + ".lock";
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir && *runtimeDir)
        return fs::path(runtimeDir) / name;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    // With no usable XDG_RUNTIME_DIR the temporary folder is used, and /tmp when even that lookup
    // fails.
    return (ec ? fs::path("/tmp") : temp) / name;
}

int CheckSupportedProcessor(std::ostream& err)
{
    const System* system = SystemHolder::Get().GetSystem();
    // With no system there are zero sockets, so the check passes and returns 1.
    const unsigned socketCount = system ? system->GetSocketCount() : 0;
    for (unsigned s = 0; s < socketCount; ++s) {
        const CPUSampler& sampler = *system->GetCPUSampler(s);
        if (sampler.IsDravik() || sampler.IsOstrel())
            continue;
        // The fixed text plus eight hex digits of the signature fit in 64 bytes.
        char message[64];
        std::snprintf(message, sizeof message, "Error: Unsupported Processor (0x%08X).\n",
                      sampler.GetCPU()->m_signature);
        err << message;
        return 0;
    }
    return 1;
}

void RestoreCountersOnAllSockets()
{
    const System* system = SystemHolder::Get().GetSystem();
    // Does nothing when no system exists, so it may run even if startup never finished.
    const unsigned socketCount = system ? system->GetSocketCount() : 0;
    for (unsigned s = 0; s < socketCount; ++s)
        system->GetCPUSampler(s)->RestoreCounters();
}

int RunApplication(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const ApplicationOptions& options)
{
    if (options.installMachineFromEnvironment) {
        std::string error;
        // A machine that cannot be installed is reported like a hardware start failure.
        if (!platform::InstallMachine(platform::MachineChoiceFromEnvironment(), error)) {
            err << "Error: " << error << "\n";
            return kExitHardwareStartFailed;
        }
    }
    platform::Current().registry->CreateKey(kProfileKey);

    // Only a GUI start is checked, and before the leftover kill, so a refused second GUI leaves the
    // first one's workloads alone.
    const bool guiMode = args.empty();
    // Held until RunApplication returns, which for a GUI start covers the whole GUI run.
    std::optional<GuiInstanceLock> instanceLock;
    if (guiMode) {
        instanceLock.emplace(GuiInstanceLockPath());
        if (instanceLock->GetState() == GuiInstanceLock::State::HeldElsewhere) {
            err << "Error: klf is already running - Terminating this instance.\n";
            return kExitAlreadyRunning;
        }
        // An unusable lock file refuses the start too, with the same exit status as a running GUI.
        if (instanceLock->GetState() == GuiInstanceLock::State::Unavailable) {
            err << "Error: Cannot take the instance lock " << GuiInstanceLockPath().string() << ": "
                << std::strerror(instanceLock->Error()) << "\n";
            return kExitAlreadyRunning;
        }
    }

    KillLeftoverWorkloads();
    RaisePriority();

    SystemHolder& holder = SystemHolder::Get();
    // No CounterRestorer exists yet on this path; the driver service keys are deleted and a reboot
    // is asked for instead.
    if (!holder.StartSystem(true, true, err)) {
        err << "Error: KLF startup failed.\n";
        DeleteDriverServiceKeys();
        err << "Please reboot system.\n";
        return kExitHardwareStartFailed;
    }
    const CounterRestorer restoreCounters;
    const System& system = *holder.GetSystem();

    CTestConfig& config = *CTestConfig::GetInstance();
    // Socket defaults are built before the processor check and before parsing.
    config.BuildSocketDefaults();
    if (!CheckSupportedProcessor(err))
        return kExitUnsupportedProcessor;

    if (guiMode)
        return RunGui(options, err);

    PrintBanner(out);
    CCmdLineSettings& settings = *config.m_pCmdLine;
    // ParseCommandLine writes its own messages to `out`; any non-zero result refuses the line.
    if (ParseCommandLine(JoinCommandLine(args), settings, ParserContext(system), out) != 0)
        return kExitRefusedCommandLine;

    // A register read or write replaces the test run entirely.
    if (settings.m_bReadMsr || settings.m_bWriteMsr)
        return RunRegisterPassWithOwnClient(settings, system, out, err);

    return RunConsoleTest(*holder.GetSystem(), settings, out);
}
