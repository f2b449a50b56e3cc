/*
 * Builds a per-user lock file path and tries to take an exclusive flock on it. The state tells the
 * caller whether this process holds the lock, another process holds it, or the file could not be
 * used. Closing the descriptor in the destructor releases the lock.
 */
#include "GuiInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

fs::path GuiInstanceLockPath()
{
    const std::string name = "klf-gui-" + std::to_string(geteuid()) + ".lock";
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir && *runtimeDir)
        return fs::path(runtimeDir) / name;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    return (ec ? fs::path("/tmp") : temp) / name;
}

GuiInstanceLock::GuiInstanceLock(const fs::path& path)
{
    // No symbolic links and only a file of our own: the fallback folder is shared with other users.
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (m_fd < 0 || fstat(m_fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
        m_error = m_fd < 0 ? errno : EPERM;
        return;
    }
    // LOCK_NB makes a lock already held fail at once with EWOULDBLOCK instead of waiting for the
    // other GUI to exit.
    if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        m_state = State::Held;
    else if (errno == EWOULDBLOCK)
        m_state = State::HeldElsewhere;
    else
        m_error = errno;
}

GuiInstanceLock::~GuiInstanceLock()
{
    if (m_fd >= 0)
        close(m_fd);
}
