#include "LeftoverWorkloads.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "platform/posix/ExecutablePath.h"
#include "platform/posix/ProcessIdentity.h"

namespace {

constexpr std::array<std::string_view, 4> kWorkloadExecutables = {"ravcore", "ravspike", "ravmem", "ravgfx"};

// A handle on one process: a signal through it never reaches a later process given the same number.
// (Raw system calls: this C library's header declares the wrappers without C linkage.)
class PidFd {
public:
    explicit PidFd(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~PidFd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    PidFd(const PidFd&) = delete;
    PidFd& operator=(const PidFd&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    bool Kill() const { return syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0) == 0; }

private:
    int fd_;
};

std::optional<pid_t> ParsePid(const std::string& name)
{
    pid_t pid = 0;
    const char* end = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(name.data(), end, pid);
    if (ec != std::errc{} || ptr != end || name.empty() || pid <= 0)
        return std::nullopt;
    return pid;
}

bool IsOwnWorkload(const std::filesystem::path& procRoot, pid_t pid, const std::filesystem::path& workloadDir)
{
    const std::filesystem::path exe = platform::ReadProcessExe(procRoot, pid);
    return !exe.empty() && exe.parent_path() == workloadDir && IsWorkloadExecutableName(exe.filename().string());
}

bool IsLeftover(const std::filesystem::path& procRoot, pid_t pid, const std::filesystem::path& workloadDir)
{
    const pid_t self = getpid();
    if (pid == self || !IsOwnWorkload(procRoot, pid, workloadDir))
        return false;
    const auto uid = platform::ReadProcessUid(procRoot, pid);
    if (!uid || *uid != getuid())
        return false;
    const auto stat = platform::ReadProcessStat(procRoot, pid);
    if (!stat)
        return false;
    // Our own workloads count as leftovers: the caller is ending its run.
    const auto marker = platform::ReadProcessEnv(procRoot, pid, platform::kOwnerVariable);
    pid_t owner = 0;
    if (marker && platform::OwnerAlive(procRoot, *marker, &owner) && owner != self)
        return false;
    if (stat->parent != self && stat->parent > 1) {
        const std::filesystem::path parentExe = platform::ReadProcessExe(procRoot, stat->parent);
        if (!parentExe.empty() && parentExe.parent_path() == workloadDir)
            return false;
    }
    return true;
}

}  // namespace

bool IsWorkloadExecutableName(std::string_view name)
{
    for (std::string_view workload : kWorkloadExecutables)
        if (name == workload)
            return true;
    return false;
}

std::vector<pid_t> FindLeftoverWorkloads(const std::filesystem::path& procRoot, const std::filesystem::path& workloadDir)
{
    std::vector<pid_t> found;
    if (workloadDir.empty())
        return found;
    std::error_code ec;
    // Processes come and go while the folder is read; an entry that vanished is simply skipped.
    for (std::filesystem::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = ParsePid(it->path().filename().string());
        if (pid && IsLeftover(procRoot, *pid, workloadDir))
            found.push_back(*pid);
    }
    return found;
}

int KillLeftoverWorkloads(const std::filesystem::path& procRoot, const std::filesystem::path& workloadDir)
{
    int ended = 0;
    for (pid_t pid : FindLeftoverWorkloads(procRoot, workloadDir)) {
        PidFd process(pid);
        if (!process.IsOpen())
            continue;
        // The process may have ended and its number been reused since the scan: look again through the
        // handle's process before signalling it.
        if (!IsLeftover(procRoot, pid, workloadDir))
            continue;
        if (process.Kill())
            ++ended;
    }
    return ended;
}

int KillLeftoverWorkloads()
{
    return KillLeftoverWorkloads("/proc", platform::ExecutableDirectory());
}
