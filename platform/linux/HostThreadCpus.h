#pragma once
#include <optional>
#include <vector>

namespace platform {

// Affinity of the calling thread as Linux CPU numbers, ascending; nullopt when the system refuses.
std::optional<std::vector<int>> ThreadCpus();
// Runs the calling thread on exactly these Linux CPUs; false for an empty list or when refused.
bool SetThreadCpus(const std::vector<int>& cpus);
// The Linux CPU the calling thread runs on: its only allowed CPU when pinned, else where it is now.
int CurrentCpu();

}  // namespace platform
