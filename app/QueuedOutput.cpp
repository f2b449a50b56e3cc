/*
 * Diverts a descriptor into a pipe. One detached thread reads the pipe into a shared string, and
 * another swaps that string out and writes it to a saved duplicate of the original descriptor.
 * Both threads hold the mutex-guarded Shared block by shared_ptr, so they can outlive the object.
 * The destructor restores the descriptor, which closes the pipe's write end, and waits briefly for
 * the queue to drain.
 */
#include "QueuedOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

struct QueuedOutput::Shared {
    std::size_t limit = 0;
    int out = -1;  // the real output
    std::mutex mutex;
    std::condition_variable changed;
    std::string pending;
    bool inputDone = false;
    // True while the writer works on a swapped-out batch with the mutex released, so an empty
    // pending string does not yet mean everything is written.
    bool writing = false;
    // Once set, the reader drops all further input instead of queueing it for an output that
    // failed.
    bool failed = false;
};

namespace {

constexpr auto kDrainTime = std::chrono::seconds(1);

void ReadInto(const std::shared_ptr<QueuedOutput::Shared>& shared, int input);
void WriteOut(const std::shared_ptr<QueuedOutput::Shared>& shared);

}  // namespace

QueuedOutput::QueuedOutput(int fd, std::size_t limit) : m_shared(std::make_shared<Shared>()), m_fd(fd)
{
    int fds[2];
    // Keeps the real output at descriptor 3 or above with close-on-exec, so the later dup2 onto fd
    // cannot overwrite it.
    m_saved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (m_saved < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
        if (m_saved >= 0)
            ::close(m_saved);
        m_saved = -1;
        return;  // printing stays direct
    }
    m_shared->limit = limit;
    m_shared->out = m_saved;
    // Both threads hold the shared state, so they may outlive this object. A thread the system
    // refuses (a process limit) leaves printing direct rather than ending klf before it starts.
    try {
        std::thread([shared = m_shared, input = fds[0]] { ReadInto(shared, input); }).detach();
    } catch (const std::system_error&) {
        ::close(fds[0]);
        ::close(fds[1]);
        ::close(m_saved);
        m_saved = -1;
        return;
    }
    try {
        std::thread([shared = m_shared] { WriteOut(shared); }).detach();
    } catch (const std::system_error&) {
        ::close(fds[1]);  // the reader sees the end and goes
        ::close(m_saved);
        m_saved = -1;
        return;
    }
    ::dup2(fds[1], fd);
    ::close(fds[1]);
}

QueuedOutput::~QueuedOutput()
{
    if (m_saved < 0)
        return;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // The pipe's last writer goes: the reader sees its end once everything printed is queued.
    ::dup2(m_saved, m_fd);
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait_for(lock, kDrainTime, [this] {
        return m_shared->inputDone && m_shared->pending.empty() && !m_shared->writing;
    });
}

namespace {

void ReadInto(const std::shared_ptr<QueuedOutput::Shared>& shared, int input)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(input, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        std::lock_guard lock(shared->mutex);
        if (n <= 0) {
            shared->inputDone = true;
            shared->changed.notify_all();
            break;
        }
        // A read that would pass the limit is dropped whole, not cut to fit: with a 1 MiB limit
        // and 100 bytes free, a 4096-byte read is lost entirely.
        if (!shared->failed && shared->pending.size() + static_cast<std::size_t>(n) <= shared->limit)
            shared->pending.append(buffer, static_cast<std::size_t>(n));
        shared->changed.notify_all();
    }
    ::close(input);
}

void WriteOut(const std::shared_ptr<QueuedOutput::Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        // Wakes when data arrives or input ends. Breaking only on an empty queue means data that
        // arrived before the end is still written.
        shared->changed.wait(lock, [&] { return shared->inputDone || !shared->pending.empty(); });
        if (shared->pending.empty())
            break;
        std::string text;
        text.swap(shared->pending);
        shared->writing = true;
        lock.unlock();
        bool failed = false;
        // Loops because write may take only part of the text; a zero or failed write abandons the
        // rest of this batch.
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(shared->out, text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed = true;
                break;
            }
            at += static_cast<std::size_t>(n);
        }
        lock.lock();
        shared->writing = false;
        shared->failed = shared->failed || failed;
        shared->changed.notify_all();
    }
    shared->changed.notify_all();
}

}  // namespace
