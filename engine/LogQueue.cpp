/*
 * Bounded queue of log lines shared between threads: any thread appends under the mutex, the UI
 * thread takes all waiting lines at once, and a full queue evicts its oldest line and counts it.
 */
#include "LogQueue.h"

CLogQueue::CLogQueue(size_t capacity) : m_capacity(capacity > 0 ? capacity : 1) {}

int CLogQueue::AddLine(int colourIndex, std::string_view text)
{
    QueuedLogLine line{colourIndex, std::string(text), std::chrono::system_clock::now()};
    std::lock_guard lock(m_mutex);
    // A full queue drops its oldest line to make room, so AddLine never refuses a line and always
    // returns 0.
    if (m_lines.size() >= m_capacity) {
        m_lines.pop_front();
        ++m_dropped;
    }
    m_lines.push_back(std::move(line));
    return 0;
}

std::vector<QueuedLogLine> CLogQueue::Drain()
{
    std::lock_guard lock(m_mutex);
    std::vector<QueuedLogLine> lines(std::make_move_iterator(m_lines.begin()), std::make_move_iterator(m_lines.end()));
    m_lines.clear();
    return lines;
}

size_t CLogQueue::DroppedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}
