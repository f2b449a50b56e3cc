/*
 * Reads process facts from a /proc tree passed in as `procRoot`, so tests can substitute a
 * fixture. Every reader goes through ReadProcFile and returns nothing, or an empty path, when the
 * file is gone or its content does not parse. OwnerMarker and OwnerAlive form a pair. The marker
 * records this process's pid and start time as "<pid>:<ticks>". A later caller parses it and
 * checks the same pid's stat again. A matching start time tells the same process apart from a
 * reused pid.
 */
#include "ProcessIdentity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <sstream>
#include <system_error>

namespace platform {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

// Accepts only text that is wholly a number of type T. For example "12a", "" and a value that
// overflows T all give nullopt rather than a partial value.
template <typename T>
std::optional<T> ParseNumber(std::string_view text)
{
    T value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

// Reads in 4096-byte chunks until end of file or an error. A read interrupted by a signal is
// retried. Any other error keeps what was read so far, and a file that cannot be opened gives "".
std::string ReadProcFile(const std::filesystem::path& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::optional<ProcessStat> ReadProcessStat(const std::filesystem::path& procRoot, pid_t pid)
{
    // Fields are numbered from 1 as in proc's stat layout. Field 1 is the pid and field 2 the
    // command name, so the text after the last ')' starts at field 3 (state). Field 4 is the
    // parent and field 22 the start time. Reading stops at field 22, and stat text that ends
    // before it gives nullopt.
    const std::string text = ReadProcFile(procRoot / std::to_string(pid) / "stat");
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    ProcessStat stat;
    bool haveStart = false;
    for (int index = 3; fields >> field; ++index) {
        if (index == 3) {
            stat.state = field.empty() ? '?' : field[0];
        } else if (index == 4) {
            const auto parent = ParseNumber<pid_t>(field);
            if (!parent)
                return std::nullopt;
            stat.parent = *parent;
        } else if (index == 22) {
            const auto start = ParseNumber<uint64_t>(field);
            if (!start)
                return std::nullopt;
            stat.startTime = *start;
            haveStart = true;
            break;
        }
    }
    if (!haveStart)
        return std::nullopt;
    return stat;
}

std::optional<uid_t> ReadProcessUid(const std::filesystem::path& procRoot, pid_t pid)
{
    // The Uid line lists real, effective, saved and filesystem ids; only the first, the real id,
    // is parsed. With no Uid line the result is nullopt.
    std::istringstream in(ReadProcFile(procRoot / std::to_string(pid) / "status"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("Uid:"))
            continue;
        std::istringstream fields(line.substr(4));
        std::string real;
        if (!(fields >> real))
            return std::nullopt;
        return ParseNumber<uid_t>(real);
    }
    return std::nullopt;
}

std::filesystem::path ReadProcessExe(const std::filesystem::path& procRoot, pid_t pid)
{
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(procRoot / std::to_string(pid) / "exe", ec).string();
    if (ec)
        return {};
    if (target.ends_with(kDeletedSuffix))
        target.resize(target.size() - kDeletedSuffix.size());
    return target;
}

std::optional<std::string> ReadProcessEnv(const std::filesystem::path& procRoot, pid_t pid, const std::string& name)
{
    // The environ file holds NUL-separated "NAME=value" entries. The first entry that starts with
    // "name=" wins. A variable set to nothing gives an empty string, while a variable that is
    // absent gives nullopt.
    const std::string text = ReadProcFile(procRoot / std::to_string(pid) / "environ");
    const std::string prefix = name + "=";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view entry(text.data() + at, end - at);
        if (entry.starts_with(prefix))
            return std::string(entry.substr(prefix.size()));
        at = end + 1;
    }
    return std::nullopt;
}

std::string OwnerMarker()
{
    const pid_t self = ::getpid();
    const auto stat = ReadProcessStat("/proc", self);
    // If this process's own stat cannot be read, the start time part of the marker is written as
    // 0.
    return std::to_string(self) + ":" + std::to_string(stat ? stat->startTime : 0);
}

bool OwnerAlive(const std::filesystem::path& procRoot, const std::string& marker, pid_t* ownerPid)
{
    const size_t colon = marker.find(':');
    if (colon == std::string::npos)
        return false;
    const auto pid = ParseNumber<pid_t>(std::string_view(marker).substr(0, colon));
    const auto start = ParseNumber<uint64_t>(std::string_view(marker).substr(colon + 1));
    // A marker such as "4321:98765" parses to pid 4321 and start time 98765. A missing colon, text
    // that is not a number, or a pid of 0 or less gives false.
    if (!pid || !start || *pid <= 0)
        return false;
    // The pid is reported once the marker parses, even when the process turns out to be gone.
    if (ownerPid)
        *ownerPid = *pid;
    const auto stat = ReadProcessStat(procRoot, *pid);
    // A zombie ('Z') or dead ('X') process counts as ended even though its stat file is still
    // there.
    return stat && stat->startTime == *start && stat->state != 'Z' && stat->state != 'X';
}

}  // namespace platform
