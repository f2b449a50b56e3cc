#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

// True when an executable's file name is exactly one of the workload executables.
bool IsWorkloadExecutableName(std::string_view name);

// Processes under `procRoot` (a /proc tree) whose executable's file name is a workload executable's,
// in the order listed; never the calling process. Processes whose executable cannot be read are left out.
std::vector<pid_t> FindLeftoverWorkloads(const std::filesystem::path& procRoot);

// Ends every running workload process with SIGKILL, whoever started it. Failures are silent: a process
// that cannot be signalled is skipped. Returns how many processes were signalled.
int KillLeftoverWorkloads();
