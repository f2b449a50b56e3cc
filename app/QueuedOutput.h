#pragma once
#include <memory>

// Standard output or error of a console run through a queue: `fd` is replaced by a pipe that a thread of
// ours empties at once into memory, and another thread writes on to the real output. A reader that
// stalls (a full pipe nobody reads, a stopped terminal) never holds up a thread that prints (stream,
// printf or write alike), so the stop and the time-out keep their time. More than `limit` bytes
// waiting are dropped; a failed output is given up.
class QueuedOutput {
public:
    explicit QueuedOutput(int fd, std::size_t limit = 1 << 20);
    // Puts `fd` back, then waits at most a second for what is queued; a writer still stuck is left
    // behind (it ends with the process).
    ~QueuedOutput();
    QueuedOutput(const QueuedOutput&) = delete;
    QueuedOutput& operator=(const QueuedOutput&) = delete;

    // What the threads share (defined in the source file).
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    int m_fd;
    int m_saved = -1;
};
