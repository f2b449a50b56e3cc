#include "LeftoverWorkloads.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

namespace {

constexpr std::array<std::string_view, 4> kWorkloadExecutables = {"ravcore", "ravspike", "ravmem", "ravgfx"};

// The kernel marks the link of an executable replaced or removed since its start this way.
constexpr std::string_view kDeletedSuffix = " (deleted)";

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

// File name of the process's executable; empty when it cannot be read.
std::string ExecutableBaseName(const std::filesystem::path& processDir)
{
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(processDir / "exe", ec).string();
    if (ec)
        return {};
    if (target.ends_with(kDeletedSuffix))
        target.resize(target.size() - kDeletedSuffix.size());
    return std::filesystem::path(target).filename().string();
}

}  // namespace

bool IsWorkloadExecutableName(std::string_view name)
{
    for (std::string_view workload : kWorkloadExecutables)
        if (name == workload)
            return true;
    return false;
}

std::vector<pid_t> FindLeftoverWorkloads(const std::filesystem::path& procRoot)
{
    std::vector<pid_t> found;
    const pid_t self = getpid();
    std::error_code ec;
    // Processes come and go while the folder is read; an entry that vanished is simply skipped.
    for (std::filesystem::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = ParsePid(it->path().filename().string());
        if (!pid || *pid == self)
            continue;
        if (IsWorkloadExecutableName(ExecutableBaseName(it->path())))
            found.push_back(*pid);
    }
    return found;
}

int KillLeftoverWorkloads()
{
    const std::filesystem::path procRoot = "/proc";
    int ended = 0;
    for (pid_t pid : FindLeftoverWorkloads(procRoot)) {
        PidFd process(pid);
        if (!process.IsOpen())
            continue;
        // The process may have ended and its number been reused since the scan: look again through the
        // handle's process before signalling it.
        if (!IsWorkloadExecutableName(ExecutableBaseName(procRoot / std::to_string(pid))))
            continue;
        if (process.Kill())
            ++ended;
    }
    return ended;
}
