#pragma once
#include <array>
#include <string>
#include <vector>

class CTestConfig;

// The entries of the main window's test lists, in list order (entry index + 1 = test number).
std::vector<std::string> CpuTestEntries();
std::vector<std::string> MemTestEntries();
std::vector<std::string> PmemTestEntries();
std::vector<std::string> ComboTestEntries();
// "0" to `maxCores`: the entry index equals the core count.
std::vector<std::string> CoreCountEntries(unsigned maxCores);

// The core counts the combo test `comboIndex` (list index, 0 for combo 1) suggests for its CPU,
// memory and Pmem parts: floor(maxCores x fraction), taken modulo maxCores (0 when maxCores is 0).
std::array<int, 3> ComboCoreDefaults(unsigned maxCores, const CTestConfig& config, int comboIndex);
