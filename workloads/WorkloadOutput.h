#pragma once

// Prints one progress line and flushes it, so that the parent sees it at once.
void PrintLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
