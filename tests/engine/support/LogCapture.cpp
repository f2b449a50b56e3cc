/*
 * Moves lines from the capture's queue into its lines vector and searches them. WaitFor drains and
 * checks in a 10 ms loop until a line matches or the deadline passes. Texts and Contains look only
 * at lines already drained, so callers run DrainNow first.
 */
#include "LogCapture.h"

#include <thread>

void LogCapture::DrainNow()
{
    for (auto& line : queue.Drain())
        lines.push_back(std::move(line));
}

bool LogCapture::WaitFor(const std::function<bool(const QueuedLogLine&)>& match, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Because seen starts at 0, lines drained before this call can match too; seen only spares
    // re-checking lines between rounds.
    size_t seen = 0;
    for (;;) {
        DrainNow();
        for (; seen < lines.size(); ++seen) {
            if (match(lines[seen]))
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool LogCapture::WaitForText(int colour, const std::string& text, std::chrono::milliseconds timeout)
{
    return WaitFor([&](const QueuedLogLine& l) { return l.colourIndex == colour && l.text.find(text) != std::string::npos; },
                   timeout);
}

std::vector<std::string> LogCapture::Texts(int colour) const
{
    std::vector<std::string> out;
    for (const auto& l : lines) {
        if (l.colourIndex == colour)
            out.push_back(l.text);
    }
    return out;
}

bool LogCapture::Contains(int colour, const std::string& text) const
{
    for (const auto& l : lines) {
        if (l.colourIndex == colour && l.text.find(text) != std::string::npos)
            return true;
    }
    return false;
}
