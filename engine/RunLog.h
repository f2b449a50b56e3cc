#pragma once
#include <cstdarg>

#include "LogSink.h"

// The engine's own message lines: to the message log (colour 1, errors 22) when there is a
// sink, else to standard output, at most 255 characters, written as they stand.
class CRunLog {
public:
    static constexpr int kConsoleChars = 255;

    explicit CRunLog(ILogSink* sink = nullptr) : m_sink(sink) {}

    void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ILogSink* Sink() const { return m_sink; }

private:
    void Write(int colourIndex, const char* format, va_list args);

    ILogSink* m_sink;
};
