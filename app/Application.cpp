#include "Application.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stop_token>
#include <ostream>
#include <sstream>

#include "app/CtrlCWatcher.h"
#include "app/GuiInstanceLock.h"
#include "console/CommandLine.h"
#include "console/ConsoleRun.h"
#include "console/RegisterPass.h"
#include "engine/LeftoverWorkloads.h"
#include "engine/ProcessorCheck.h"
#include "engine/ProductIdentity.h"
#include "engine/TestConfig.h"
#include "engine/WorkloadLauncher.h"
#include "hw/DriverServiceKeys.h"
#include "hw/System.h"
#include "hw/WindowsMSR.h"
#include "platform/MachineSetup.h"
#include "platform/Platform.h"
#include "platform/posix/LocalPipe.h"
#include "platform/posix/RaisedPriority.h"

namespace {

constexpr const char* kProfileKey = "Software\\Quorl Corporation";

// Puts the performance-monitoring registers back on every way out once the hardware has started.
class CounterRestorer {
public:
    CounterRestorer() = default;
    ~CounterRestorer() { RestoreCountersOnAllSockets(); }
    CounterRestorer(const CounterRestorer&) = delete;
    CounterRestorer& operator=(const CounterRestorer&) = delete;
};

// One workload per logical processor holds a pipe each: a many-core server needs more than the
// usual soft limit of open files.
void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void PrintBanner(std::ostream& out)
{
    const std::string title = ReplaceAll(ReplaceAll(kProductTitle, "\u00AE", "(R)"), "\u2122", "(TM)");
    out << "\n" << title << " " << kProductVersion << "\n" << "Release Date: " << kReleaseDate << "\n";
}

std::string JoinCommandLine(const std::vector<std::string>& args)
{
    std::vector<const char*> argv{"klf"};
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    return JoinArguments(static_cast<int>(argv.size()), argv.data());
}

CommandLineContext ParserContext(const System& system)
{
    CommandLineContext ctx;
    ctx.socketCount = static_cast<int>(system.GetSocketCount());
    ctx.hasGraphics = ctx.socketCount > 0 && system.GetCPUSampler(0)->GetCPU()->HasGraphics();
    return ctx;
}

// Without the signal thread nobody would take Ctrl-C: the run or pass is not started.
std::string SignalThreadRefusedText(int error)
{
    return std::string("Error: Cannot start the signal thread: ") + std::strerror(error) + ".\n";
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
    // A stop signal ends the pass between two accesses: a long range runs for hours.
    std::stop_source stop;
    const CtrlCWatcher watcher([&stop] { stop.request_stop(); });
    if (watcher.StartError() != 0) {
        err << SignalThreadRefusedText(watcher.StartError());
        return kExitRegisterAccessFailed;
    }
    switch (RunRegisterPass(settings, system, *msr, out, stop.get_token())) {
    case RegisterPassResult::Done: return kExitOk;
    case RegisterPassResult::Refused: return kExitRefusedCommandLine;
    case RegisterPassResult::AccessFailed: return kExitRegisterAccessFailed;
    }
    return kExitRegisterAccessFailed;
}

int RunConsoleTest(System& system, const CCmdLineSettings& settings, std::ostream& out, std::ostream& err)
{
    CTestConfig::GetInstance()->m_bCmdLineRun = true;
    // Launches happen one at a time (the run's launch gate), so the writes do not interleave.
    auto launcher = std::make_shared<CProcessLauncher>([&err](const std::string& text) { err << text << std::flush; });
    ConsoleRun run(system, settings, out, std::move(launcher), &err);
    // After the run, so it is gone before the run is: a signal never reaches a finished run.
    const CtrlCWatcher watcher([&run] { run.OnCtrlCSignal(); });
    if (watcher.StartError() != 0) {
        err << SignalThreadRefusedText(watcher.StartError());
        return kExitLoadLost;
    }
    run.RunCmdLineTest();
    run.StopCmdLineTest();
    if (run.LoadLost())
        return kExitLoadLost;
    return run.LogLost() ? kExitLogLost : kExitOk;
}

int RunGui(const ApplicationOptions& options, std::ostream& err)
{
    if (!options.runGui) {
        err << "Error: The GUI cannot be opened by this program. Give a command line (-h lists the options).\n";
        return kExitGuiUnavailable;
    }
    return options.runGui();
}

}  // namespace

int RunApplication(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const ApplicationOptions& options)
{
    if (options.installMachineFromEnvironment) {
        std::string error;
        if (!platform::InstallMachine(platform::MachineChoiceFromEnvironment(), error)) {
            err << "Error: " << error << "\n";
            return kExitHardwareStartFailed;
        }
    }
    platform::Current().registry->CreateKey(kProfileKey);

    // Only a GUI start is checked, and before the leftover kill, so a refused second GUI leaves the
    // first one's workloads alone.
    const bool guiMode = args.empty();
    std::optional<GuiInstanceLock> instanceLock;
    if (guiMode) {
        instanceLock.emplace(GuiInstanceLockPath());
        if (instanceLock->GetState() == GuiInstanceLock::State::HeldElsewhere) {
            err << "Error: klf is already running - Terminating this instance.\n";
            return kExitAlreadyRunning;
        }
        if (instanceLock->GetState() == GuiInstanceLock::State::Unavailable) {
            err << "Error: Cannot take the instance lock " << GuiInstanceLockPath().string() << ": "
                << std::strerror(instanceLock->Error()) << "\n";
            return kExitAlreadyRunning;
        }
    }

    KillLeftoverWorkloads();
    platform::RemoveStaleRunDirectories();
    platform::RaisePriority();
    RaiseOpenFileLimit();

    SystemHolder& holder = SystemHolder::Get();
    if (!holder.StartSystem(true, true, err)) {
        err << "Error: KLF startup failed.\n";
        DeleteDriverServiceKeys();
        err << "Please reboot system.\n";
        return kExitHardwareStartFailed;
    }
    const CounterRestorer restoreCounters;
    const System& system = *holder.GetSystem();

    CTestConfig& config = *CTestConfig::GetInstance();
    config.BuildSocketDefaults();
    std::ostringstream refusal;
    if (!CheckSupportedProcessor(refusal)) {
        err << refusal.str() << std::flush;
        if (guiMode && options.showStartError) {
            // A box may stay open for long: the machine is put back first.
            RestoreCountersOnAllSockets();
            std::string text = refusal.str();
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            options.showStartError(text);
        }
        return kExitUnsupportedProcessor;
    }

    // The stop signals stay blocked (main blocked them) until the window has its handler for them.
    if (guiMode)
        return RunGui(options, err);

    PrintBanner(out);
    CCmdLineSettings& settings = *config.m_pCmdLine;
    if (ParseCommandLine(JoinCommandLine(args), settings, ParserContext(system), out) != 0)
        return kExitRefusedCommandLine;

    if (settings.m_bReadMsr || settings.m_bWriteMsr)
        return RunRegisterPassWithOwnClient(settings, system, out, err);

    return RunConsoleTest(*holder.GetSystem(), settings, out, err);
}
