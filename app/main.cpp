#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "gui/GuiApplication.h"
#include "hw/System.h"

int main(int argc, char* argv[])
{
    // Before anything else: a stop signal that comes early waits for the run's signal thread (every
    // thread inherits the block), and a reader that went away never kills us mid-run.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, sig);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A file-size limit then shows as a failed log write, reported like a full disk.
    signal(SIGXFSZ, SIG_IGN);

    // Console output is seen as it is written, also through a pipe.
    std::cout << std::unitbuf;
    const std::vector<std::string> args(argv + 1, argv + argc);
    ApplicationOptions options;
    options.runGui = [argc, argv] {
        return RunGuiApplication(*SystemHolder::Get().GetSystem(), argc, argv, std::cerr);
    };
    return RunApplication(args, std::cout, std::cerr, options);
}
