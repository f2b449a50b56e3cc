#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/LogQueue.h"

// Collects what reaches a log queue, for tests that wait for lines to arrive.
class LogCapture {
public:
    CLogQueue queue;
    std::vector<QueuedLogLine> lines;

    // Drains the queue until a line satisfies `match` or the timeout passes.
    bool WaitFor(const std::function<bool(const QueuedLogLine&)>& match,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for a line of that colour containing `text`.
    bool WaitForText(int colour, const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void DrainNow();
    // Lines of one colour, without anything else.
    std::vector<std::string> Texts(int colour) const;
    bool Contains(int colour, const std::string& text) const;
};
