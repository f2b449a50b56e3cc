#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

// True when an executable's file name is exactly one of the workload executables.
bool IsWorkloadExecutableName(std::string_view name);

// Leftover workloads under `procRoot` (a /proc tree): processes running one of the workload
// executables in `workloadDir` (klf's own folder; other programs of the same name are never ours),
// of this user, that no live process other than this one owns. A workload is owned while the
// process named by its owner marker still runs (same pid and start time), or while its parent is
// a program of `workloadDir` (a klf of this folder; an orphan's parent is init or a subreaper).
// Never the calling process; processes that cannot be read are left out.
std::vector<pid_t> FindLeftoverWorkloads(const std::filesystem::path& procRoot, const std::filesystem::path& workloadDir);

// Ends every leftover workload of klf's own folder (or of `workloadDir`) with SIGKILL. A process that
// cannot be signalled is skipped. Returns how many processes were signalled.
int KillLeftoverWorkloads();
int KillLeftoverWorkloads(const std::filesystem::path& procRoot, const std::filesystem::path& workloadDir);
