#pragma once
#include <string>

// Numbers of the Monitor's cells, always in the C numeric locale (a decimal point, never a
// comma) whatever locale the process runs in. An exact half at the last shown digit rounds
// away from zero (2.5 -> "3", 0.125 -> "0.13"); every other value goes to the nearest.

// printf "%<width>.<precision>f" without the locale.
std::string MonitorFixed(double value, int precision, int width = 0);
// x in MB/s: "%.1f GB" of x / 1000 above 1000, else "%.1f MB".
std::string FormatBandwidth(double mbPerSecond);
// "%u" and "0x%X".
std::string MonitorUnsigned(unsigned value);
std::string MonitorHex(unsigned value);
