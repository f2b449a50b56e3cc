/*
 * Makes the private per-run folder and the Unix-domain stream sockets in it that carry messages
 * between processes. A RunDirectory is made with mkdtemp under the first base folder that works,
 * records its maker in an owner file, can be published through KLF_RUN_DIR, and is removed with
 * its contents on destruction. RemoveStaleRunDirectories sweeps such folders whose maker is gone.
 * A LocalPipeServer binds a socket named by PipeName in that folder and accepts one client, which
 * a LocalPipeClient reaches by retrying connect until the server listens. Waits go through
 * PollWithStop, so a stop request ends them early.
 */
#include "LocalPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "ChildProcess.h"
#include "ProcessIdentity.h"

namespace platform {

namespace {

// Fills a socket address; false when the path does not fit.
bool MakeAddress(const std::filesystem::path& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // A path of exactly sizeof sun_path characters is refused, because the terminating zero needs
    // one more byte; the copy below includes that zero.
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Resets fd to -1, so a later call on the same variable does nothing.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

std::string PipeName(int socket, int index)
{
    char name[48];
    // The prefix and separator take 8 characters and each int at most 11, so 31 bytes is the most
    // needed and 48 never truncates.
    std::snprintf(name, sizeof name, "klfpipe%d_%d", socket, index);
    return name;
}

std::filesystem::path RunDirectoryFromEnvironment()
{
    const char* value = std::getenv(kRunDirVariable);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

RunDirectory::~RunDirectory()
{
    // The environment is restored only when Publish ran: the earlier value is put back, or the
    // variable is removed if there was none.
    if (m_published) {
        if (m_previous)
            ::setenv(kRunDirVariable, m_previous->c_str(), 1);
        else
            ::unsetenv(kRunDirVariable);
    }
    // The error_code form keeps the destructor from throwing; a failed removal is ignored.
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

namespace {

// The stale sweep matches exactly this prefix followed by the six characters mkdtemp fills in.
constexpr const char* kRunDirPrefix = "klf-";
constexpr const char* kOwnerFile = "owner";
// The longest name a pipe of ours gets ("klfpipe%d_%d" with room for many sockets and workloads).
constexpr size_t kLongestPipeName = 24;

// Folders run directories are made in: the user's runtime folder, /tmp when the runtime folder is
// unset or so deep that a pipe's address would not fit.
std::vector<std::filesystem::path> RunDirectoryBases()
{
    // The runtime folder is tried first when it is set, non-empty and shallow enough; /tmp is
    // always the last base.
    std::vector<std::filesystem::path> bases;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && RunDirectoryFits(runtime))
        bases.emplace_back(runtime);
    bases.emplace_back("/tmp");
    return bases;
}

}  // namespace

// "/klf-XXXXXX/" is the 12. For a base "/run/user/1000" of 14 characters: 14 + 12 + 24 + 1 = 51
// bytes must fit in sun_path.
bool RunDirectoryFits(const std::filesystem::path& base)
{
    // base + "/klf-XXXXXX/" + pipe name + the terminating zero
    return base.native().size() + 12 + kLongestPipeName + 1 <= sizeof(sockaddr_un::sun_path);
}

int RunDirectory::Create()
{
    // A second Create on the same object returns EEXIST instead of replacing the folder it already
    // owns.
    if (!m_path.empty())
        return EEXIST;
    // Holds the errno of the most recent base that failed, which is returned when every base
    // fails.
    int error = 0;
    for (const auto& base : RunDirectoryBases()) {
        // mkdtemp rewrites the XXXXXX in this buffer in place, so pattern becomes the real folder
        // name.
        std::string pattern = (base / (std::string(kRunDirPrefix) + "XXXXXX")).native();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = errno;
            continue;
        }
        ::chmod(pattern.c_str(), 0700);  // mkdtemp already makes it 0700; say so against odd umasks
        // Who made it: a later start removes the folder once this process is gone.
        const std::string owner = OwnerMarker() + "\n";
        // O_EXCL and O_NOFOLLOW require a new regular file, not an existing name or a symlink. If
        // this open fails, the folder is still used without an owner file, and the sweep then
        // never removes it.
        const int fd = ::open((std::filesystem::path(pattern) / kOwnerFile).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, owner.data(), owner.size());
            ::close(fd);
        }
        // m_path is set only after success, and the destructor removes only a folder recorded
        // here.
        m_path = pattern;
        return 0;
    }
    return error;
}

int RemoveStaleRunDirectories()
{
    int removed = 0;
    for (const auto& base : RunDirectoryBases()) {
        std::error_code ec;
        // A base that cannot be listed, or an iteration error, ends the loop for that base only;
        // the next base is still swept.
        for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // "klf-a1B2c3" passes this filter; "klf-old" or "klf-a1B2c3x" is skipped.
            if (!name.starts_with(kRunDirPrefix) || name.size() != std::strlen(kRunDirPrefix) + 6)
                continue;
            struct stat st {};
            // lstat does not follow symlinks. The entry must be a real directory owned by our
            // effective user, with no group or other permission bits, as Create leaves it.
            if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
                (st.st_mode & 077) != 0)
                continue;
            // Only folders that name their maker: a folder without an owner file is not known to be ours.
            std::string owner;
            if (const int fd = ::open((it->path() / kOwnerFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
                // At most 63 bytes of the marker are read; a longer marker is cut short.
                char text[64];
                const ssize_t n = ::read(fd, text, sizeof text - 1);
                ::close(fd);
                if (n > 0)
                    owner.assign(text, static_cast<size_t>(n));
            }
            // Strips the newline Create wrote after the marker, so it compares equal to
            // OwnerMarker().
            while (!owner.empty() && owner.back() == '\n')
                owner.pop_back();
            // Kept when no marker could be read or when OwnerAlive, checking /proc, reports the
            // maker as still running.
            if (owner.empty() || OwnerAlive("/proc", owner))
                continue;
            std::error_code removeError;
            // Counted only when remove_all deleted at least one entry; removal errors are ignored.
            if (std::filesystem::remove_all(it->path(), removeError) > 0)
                ++removed;
        }
    }
    return removed;
}

void RunDirectory::Publish()
{
    if (m_path.empty())
        return;
    // The previous value is captured on the first call only, so a repeated Publish does not record
    // our own path as the value to restore.
    if (!m_published) {
        const char* previous = std::getenv(kRunDirVariable);
        if (previous)
            m_previous = previous;
        m_published = true;
    }
    ::setenv(kRunDirVariable, m_path.c_str(), 1);
}

LocalPipeServer::~LocalPipeServer()
{
    // Unlinking the socket file frees its name for a later Create in the same folder.
    CloseFd(m_client);
    CloseFd(m_listener);
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

int LocalPipeServer::Create(const std::filesystem::path& dir, const std::string& name)
{
    if (m_listener >= 0)
        return EEXIST;
    sockaddr_un address;
    const auto path = dir / name;
    if (!MakeAddress(path, address))
        return ENAMETOOLONG;
    // The listener is non-blocking, so accept4 below returns EAGAIN instead of blocking; CLOEXEC
    // keeps children from inheriting it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errno;
    ::unlink(path.c_str());  // a stale socket of an earlier cycle in our own folder
    // A backlog of 1 fits the one client this server serves.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    m_listener = fd;
    m_path = path;
    return 0;
}

bool LocalPipeServer::WaitForClient(std::chrono::milliseconds timeout, std::stop_token stop)
{
    if (m_client >= 0)
        return true;
    if (m_listener < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The accepted socket gets no SOCK_NONBLOCK, so it blocks; Write relies on that to send
        // until everything has gone.
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            m_client = fd;
            return true;
        }
        // ECONNABORTED means a client gave up before it was accepted; it is retried like EAGAIN
        // and EINTR.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            return false;
        // Remaining time is recomputed each round, so the whole wait stays within timeout: with
        // 500 ms given and 200 ms spent, the poll waits at most 300 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{m_listener, POLLIN, 0};
        // Only a stop request ends the loop here; readiness or a poll timeout go back to accept4,
        // which settles the outcome.
        if (PollWithStop(std::span(&pfd, 1), left, stop) == -2)
            return false;
    }
}

bool LocalPipeServer::Write(const void* data, size_t size)
{
    if (m_client < 0)
        return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE in this
        // process.
        const ssize_t n = ::send(m_client, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte send counts as failure so that the loop cannot spin.
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

LocalPipeClient::~LocalPipeClient()
{
    CloseFd(m_fd);
}

int LocalPipeClient::Connect(const std::filesystem::path& dir, const std::string& name,
                             std::chrono::milliseconds timeout, std::stop_token stop)
{
    // Any earlier connection is dropped first, so a repeated Connect starts over.
    CloseFd(m_fd);
    sockaddr_un address;
    if (!MakeAddress(dir / name, address))
        return ENAMETOOLONG;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each attempt uses a new socket; the one whose connect failed is closed below.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            m_fd = fd;
            return 0;
        }
        const int error = errno;
        ::close(fd);
        // ENOENT means the socket file does not exist yet, and ECONNREFUSED means nothing listens
        // yet; any other error ends the call at once.
        if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN && error != EINTR)
            return error;
        // The deadline is checked after an attempt, so even a zero timeout tries once. An EINTR at
        // the deadline is reported as ETIMEDOUT.
        if (std::chrono::steady_clock::now() >= deadline)
            return error == EINTR ? ETIMEDOUT : error;
        // poll ignores a negative descriptor, so this only sleeps 10 ms, and a stop request can
        // still cut the sleep short.
        pollfd none{-1, 0, 0};
        if (PollWithStop(std::span(&none, 1), std::chrono::milliseconds(10), stop) == -2)
            return ECANCELED;
    }
}

ssize_t LocalPipeClient::Read(void* buffer, size_t size)
{
    // An unconnected client fails with EBADF instead of reading descriptor -1.
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    char* bytes = static_cast<char*>(buffer);
    size_t got = 0;
    // Short reads are joined. For example, with size 16, if the server sends 10 bytes and closes,
    // the result is 10; if the server closes before sending anything, the result is 0.
    while (got < size) {
        const ssize_t n = ::read(m_fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace platform
