#include "WorkloadOutput.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Format.h"

void PrintLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatStringV(format, args);
    va_end(args);
    // One write per line, so that a line does not straddle two pieces the parent reads.
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}
