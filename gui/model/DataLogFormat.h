#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

// Shown values and time stamps of the data-log lists; the numbers are written with NumberText.
namespace datalog {

// Utilisation of 99 % or more is shown as 100.
double ShownUtilisation(double percent);
// IPC is capped at 5; a NaN IPC shows as 5 too.
double ShownIpc(double ipc);
// A residency is shown as its absolute value, capped at 100.
double ShownResidency(double percent);

// A local time with its milliseconds: the moment a row or a file is stamped with.
struct Time {
    std::tm local{};
    int milliseconds = 0;
};
Time LocalTime(std::chrono::system_clock::time_point when);

// "%04d%02d%02d_%02d%02d%02d_%03d": the stamp of exported file names.
std::string FormatFileTimestamp(const Time& time);
// The "Time" cell: the file stamp, then "_%d" of the list's row counter.
std::string FormatTimeCell(const Time& time, int rowCounter);

}  // namespace datalog
