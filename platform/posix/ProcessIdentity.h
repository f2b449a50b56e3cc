#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Environment variable every child of ours carries: "<pid>:<start time>" of the process that
// started it, so a later klf can tell a live run's workload from an orphan even after pid reuse.
inline constexpr const char* kOwnerVariable = "KLF_OWNER";

// What /proc/<pid>/stat says of a process.
struct ProcessStat {
    char state = '?';  // 'Z' for a zombie: ended, not yet reaped
    pid_t parent = 0;
    uint64_t startTime = 0;  // clock ticks since boot
};

// A /proc file read whole with plain calls: a process that ends between the open and the read fails
// the read (ESRCH), which a stream iterator would turn into an exception; here it gives what was read.
std::string ReadProcFile(const std::filesystem::path& path);
// Read from `procRoot`/<pid>/stat; empty when the process is gone or the file is odd.
std::optional<ProcessStat> ReadProcessStat(const std::filesystem::path& procRoot, pid_t pid);
// The real user id from `procRoot`/<pid>/status.
std::optional<uid_t> ReadProcessUid(const std::filesystem::path& procRoot, pid_t pid);
// The executable's path, without the " (deleted)" the kernel adds once the file was replaced.
std::filesystem::path ReadProcessExe(const std::filesystem::path& procRoot, pid_t pid);
// The value of one environment variable of a process; empty when unset or unreadable.
std::optional<std::string> ReadProcessEnv(const std::filesystem::path& procRoot, pid_t pid, const std::string& name);

// "<pid>:<start time>" of this process.
std::string OwnerMarker();
// True when `marker` names a process still running under `procRoot` (same pid, same start, not a zombie).
bool OwnerAlive(const std::filesystem::path& procRoot, const std::string& marker, pid_t* ownerPid = nullptr);

}  // namespace platform
