#pragma once
#include <atomic>
#include <cerrno>

#include "engine/ThreadStarter.h"

// The system's threads, but the `refuse`-th start (from 0) is refused as when the user has too
// many processes; a negative `refuse` refuses every start.
class RefusingStarter : public IThreadStarter {
public:
    explicit RefusingStarter(int refuse = -1) : m_refuse(refuse) {}
    int Start(std::jthread& slot, Body body) override
    {
        const int start = m_starts++;
        if (m_refuse < 0 || start == m_refuse)
            return EAGAIN;
        return SystemThreads().Start(slot, std::move(body));
    }

private:
    int m_refuse;
    std::atomic<int> m_starts{0};
};
