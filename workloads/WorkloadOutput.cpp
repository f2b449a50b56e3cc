#include "WorkloadOutput.h"

#include <cstdarg>
#include <cstdio>

void PrintLine(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // One write per line, so that a line does not straddle two pieces the parent reads.
    std::printf("%s\n", text);
    std::fflush(stdout);
}
