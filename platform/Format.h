#pragma once
#include <cstdarg>
#include <string>

// printf-style formatting into a string of whatever length the text needs.
[[gnu::format(printf, 1, 2)]] std::string FormatString(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string FormatStringV(const char* format, va_list args);
