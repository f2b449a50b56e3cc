#pragma once
#include <string>

// The workload `program` (found as the launcher finds it) under a name of its own: a copy in a
// private folder, made once per program. Other runs on a shared host end leftover workloads by
// name, which would end a benchmark's workload mid-measurement. The plain name when no copy
// can be made.
std::string PrivateWorkload(const std::string& program);
