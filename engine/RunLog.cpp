#include "RunLog.h"

#include <cstdio>
#include <string>

void CRunLog::Info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(kLogColourInfo, format, args);
    va_end(args);
}

void CRunLog::Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(kLogColourError, format, args);
    va_end(args);
}

void CRunLog::Write(int colourIndex, const char* format, va_list args)
{
    va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length < 0)
        return;
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    if (m_sink) {
        m_sink->AddLine(colourIndex, text);
        return;
    }
    if (text.size() > kConsoleChars)
        text.resize(kConsoleChars);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
