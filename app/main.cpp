#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/Application.h"
#include "app/CtrlCWatcher.h"
#include "app/QueuedOutput.h"
#include "engine/ExitStatus.h"
#include "gui/GuiApplication.h"
#include "hw/System.h"

int main(int argc, char* argv[])
{
    // Before anything else: a stop signal that comes early waits for the run's signal thread or the
    // window (every thread inherits the block), and a reader that went away never kills us mid-run.
    const sigset_t stopSignals = CtrlCWatcher::StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A file-size limit then shows as a failed log write, reported like a full disk.
    signal(SIGXFSZ, SIG_IGN);

    // Console output is seen as it is written, also through a pipe.
    std::cout << std::unitbuf;
    const std::vector<std::string> args(argv + 1, argv + argc);
    ApplicationOptions options;
    options.runGui = [argc, argv, stopSignals] {
        return RunGuiApplication(*SystemHolder::Get().GetSystem(), argc, argv, std::cerr, stopSignals);
    };
    options.showStartError = [argc, argv, stopSignals](const std::string& text) {
        ShowStartErrorBox(argc, argv, text, stopSignals, kExitUnsupportedProcessor);
    };
    if (args.empty())
        return RunApplication(args, std::cout, std::cerr, options);
    // A console run prints through queues of its own: a stalled reader of either output never
    // holds up the stop (a lost workload is told on standard error from a thread the stop waits for).
    const QueuedOutput queuedOut(STDOUT_FILENO);
    const QueuedOutput queuedErr(STDERR_FILENO);
    return RunApplication(args, std::cout, std::cerr, options);
}
