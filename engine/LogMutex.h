#pragma once
#include <chrono>
#include <mutex>

// Serialises the workload output lines of different workers on their way to the message log.
// A writer waits at most 100 ms for it and drops its line otherwise, so no reader thread is
// ever held up for long.
class CLogMutex {
public:
    static constexpr std::chrono::milliseconds kWait{100};

    // True when taken within kWait.
    bool TryLock() { return m_mutex.try_lock_for(kWait); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::timed_mutex m_mutex;
};

// Holds the log mutex for one line, when it could be taken in time.
class CLogMutexLock {
public:
    explicit CLogMutexLock(CLogMutex& mutex) : m_mutex(mutex), m_locked(mutex.TryLock()) {}
    ~CLogMutexLock()
    {
        if (m_locked)
            m_mutex.Unlock();
    }
    CLogMutexLock(const CLogMutexLock&) = delete;
    CLogMutexLock& operator=(const CLogMutexLock&) = delete;

    bool Locked() const { return m_locked; }

private:
    CLogMutex& m_mutex;
    bool m_locked;
};
