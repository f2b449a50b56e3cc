/*
 * Turns raw readings into the values shown in data-log cells and turns a clock moment into
 * zero-padded time stamps. The Shown* helpers cap or fold out-of-range readings. LocalTime splits
 * a system_clock point into a broken-down local time plus its milliseconds. FormatFileTimestamp
 * then writes that time through AppendPadded, and FormatTimeCell adds the row counter to the same
 * stamp.
 */
#include "DataLogFormat.h"

#include <charconv>
#include <cmath>

namespace datalog {

double ShownUtilisation(double percent)
{
    // Anything from 99 upwards is rounded up: 99.4 shows as 100, while 98.9 stays 98.9.
    return percent >= 99.0 ? 100.0 : percent;
}

double ShownIpc(double ipc)
{
    // NaN fails every comparison, so it needs its own isnan test to be capped. For example, 7.2
    // becomes 5.
    return std::isnan(ipc) || ipc > 5.0 ? 5.0 : ipc;
}

double ShownResidency(double percent)
{
    // The sign is dropped before the cap, so -3.5 shows as 3.5 and 120 shows as 100.
    const double magnitude = std::fabs(percent);
    return magnitude > 100.0 ? 100.0 : magnitude;
}

Time LocalTime(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch());
    // floor, not truncation, keeps the milliseconds in 0..999 for times before the epoch: -1500 ms
    // gives -2 s and 500 ms.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    Time time;
    time.milliseconds = static_cast<int>((sinceEpoch - wholeSeconds).count());
    const std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
    // POSIX reentrant conversion; it writes into this call's own tm, not a shared static one.
    localtime_r(&t, &time.local);
    return time;
}

namespace {

// Zero-padded decimal of `width` digits at least.
void AppendPadded(std::string& out, long value, int width)
{
    // 24 bytes hold the digits of any 64-bit long.
    char text[24];
    const bool negative = value < 0;
    const auto result = std::to_chars(text, text + sizeof text, negative ? -value : value);
    const int digits = static_cast<int>(result.ptr - text);
    if (negative)
        out += '-';
    // Only digits count toward the width and the sign goes before the zeros, so -5 at width 3 is
    // "-005".
    if (digits < width)
        out.append(static_cast<size_t>(width - digits), '0');
    out.append(text, result.ptr);
}

}  // namespace

std::string FormatFileTimestamp(const Time& time)
{
    std::string text;
    // The stamp is 8 digits, '_', 6 digits, '_', 3 digits: 19 characters for a four-digit year.
    text.reserve(20);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values.
    AppendPadded(text, time.local.tm_year + 1900L, 4);
    AppendPadded(text, time.local.tm_mon + 1L, 2);
    AppendPadded(text, time.local.tm_mday, 2);
    text += '_';
    AppendPadded(text, time.local.tm_hour, 2);
    AppendPadded(text, time.local.tm_min, 2);
    AppendPadded(text, time.local.tm_sec, 2);
    text += '_';
    AppendPadded(text, time.milliseconds, 3);
    return text;
}

std::string FormatTimeCell(const Time& time, int rowCounter)
{
    std::string text = FormatFileTimestamp(time);
    text += '_';
    // Width 1 means no padding: counter 7 adds "_7" and 1234 adds "_1234".
    AppendPadded(text, rowCounter, 1);
    return text;
}

}  // namespace datalog
