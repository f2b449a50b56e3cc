/*
 * Blocks the stop signals in the constructing thread and starts one thread that waits for them,
 * calls the callback for the first one and then returns. The destructor stops and joins that
 * thread, discards signals still pending and restores the saved mask.
 */
#include "CtrlCWatcher.h"

#include <pthread.h>

#include <ctime>
#include <stop_token>

sigset_t CtrlCWatcher::StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&signals, signal);
    return signals;
}

CtrlCWatcher::CtrlCWatcher(std::function<void()> onSignal, IThreadStarter& threads) : m_signals(StopSignals())
{
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previousMask);
    m_startError = threads.Start(m_thread, [this, onSignal = std::move(onSignal)](std::stop_token stop) {
        constexpr timespec kPoll{0, 100'000'000};
        while (!stop.stop_requested()) {
            // The 100 ms time-out lets the loop see a stop request from the destructor even when
            // no signal comes.
            const int signal = sigtimedwait(&m_signals, nullptr, &kPoll);
            if (signal > 0) {
                onSignal();
                return;
            }
        }
    });
}

CtrlCWatcher::~CtrlCWatcher()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    constexpr timespec kNoWait{0, 0};
    while (sigtimedwait(&m_signals, nullptr, &kNoWait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}
