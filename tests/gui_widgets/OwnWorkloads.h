#pragma once
#include <string>
#include <vector>

// Workload processes (ravcore, ravmem) that this test process started and that still exist,
// found through /proc by their parent.

// How many there are, told by the process name, so one that has ended but is not yet reaped
// still counts.
int OwnWorkloads();

// The argument vector of each one still running, sorted.
std::vector<std::vector<std::string>> OwnWorkloadCommands();
