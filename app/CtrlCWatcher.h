#pragma once
#include <signal.h>

#include <functional>
#include <thread>

#include "engine/ThreadStarter.h"

// The stop signals of a console run: SIGINT (Ctrl-C), SIGTERM, SIGHUP (the terminal closed),
// SIGQUIT (Ctrl-\), and SIGUSR1, SIGUSR2 and SIGALRM, which nobody here uses and which would
// otherwise end klf mid-run with the machine not put back (the fault and resource-limit signals
// keep their own handling). main blocks them before any thread exists (every thread inherits the block);
// one thread of the watcher's own takes them and calls `onSignal` for the first. Later ones are
// dropped: the first has already stopped everything.
class CtrlCWatcher {
public:
    // The signals that stop a run or close the window, in both modes.
    static sigset_t StopSignals();

    explicit CtrlCWatcher(std::function<void()> onSignal, IThreadStarter& threads = SystemThreads());
    // Ends the thread, drops signals still pending and puts the previous mask back.
    ~CtrlCWatcher();
    CtrlCWatcher(const CtrlCWatcher&) = delete;
    CtrlCWatcher& operator=(const CtrlCWatcher&) = delete;

    // 0, or the errno value of the system's refusal of the thread: nobody then takes the signals
    // and the caller must not start a run.
    int StartError() const { return m_startError; }

private:
    sigset_t m_signals{};
    sigset_t m_previousMask{};
    std::jthread m_thread;
    int m_startError = 0;
};
