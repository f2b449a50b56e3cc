/*
 * Formats the engine's message lines and passes them whole to the sink with their colour, or
 * without a sink writes them to standard output cut to 255 bytes and flushed at once.
 */
#include "RunLog.h"

#include <cstdio>
#include <string>

#include "platform/Format.h"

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
    std::string text = FormatStringV(format, args);
    if (m_sink) {
        m_sink->AddLine(colourIndex, text);
        return;
    }
    // The cut may split a multibyte character; the sink gets the text uncut.
    if (text.size() > kConsoleChars)
        text.resize(kConsoleChars);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
