#pragma once
#include <signal.h>

#include <functional>
#include <thread>

// SIGINT, SIGTERM and SIGHUP (the terminal closed) of a console run: blocked here, before any thread of the run exists (the
// threads inherit the block), and taken by one thread of their own that calls `onSignal` for
// the first. Later ones are dropped: the first has already stopped everything.
class CtrlCWatcher {
public:
    explicit CtrlCWatcher(std::function<void()> onSignal);
    // Ends the thread, drops signals still pending and puts the previous mask back.
    ~CtrlCWatcher();
    CtrlCWatcher(const CtrlCWatcher&) = delete;
    CtrlCWatcher& operator=(const CtrlCWatcher&) = delete;

private:
    sigset_t m_signals{};
    sigset_t m_previousMask{};
    std::jthread m_thread;
};
