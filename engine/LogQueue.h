#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "LogSink.h"

// A line waiting for the message log, with the time it was written.
struct QueuedLogLine {
    int colourIndex = 0;
    std::string text;
    std::chrono::system_clock::time_point when;
};

// The message-log sink of worker threads: AddLine only appends under a short lock, the UI
// thread takes the lines with Drain. When the UI falls behind by `capacity` lines, the oldest
// waiting lines are dropped, so the queue never grows without bound.
class CLogQueue : public ILogSink {
public:
    explicit CLogQueue(size_t capacity = 20000);

    int AddLine(int colourIndex, std::string_view text) override;
    std::vector<QueuedLogLine> Drain();
    // Lines dropped because the queue was full.
    size_t DroppedCount() const;

private:
    mutable std::mutex m_mutex;
    std::deque<QueuedLogLine> m_lines;
    size_t m_capacity;
    size_t m_dropped = 0;
};
