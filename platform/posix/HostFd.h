/*
 * Move-only owner of one file descriptor. It closes the descriptor on destruction or when another
 * is moved in, and a moved-from object holds -1, so each descriptor is closed exactly once.
 */
#pragma once
#include <unistd.h>

#include <utility>

namespace platform {

// Owns one open file descriptor.
class HostFd {
public:
    HostFd() = default;
    explicit HostFd(int fd) : m_fd(fd) {}
    ~HostFd() { Close(); }
    HostFd(HostFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    HostFd& operator=(HostFd&& other) noexcept
    {
        // The self-check stops a self-move from closing the very descriptor it is meant to keep.
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    HostFd(const HostFd&) = delete;
    HostFd& operator=(const HostFd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
};

}  // namespace platform
