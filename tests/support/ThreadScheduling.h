/*
 * Reports the calling thread's scheduling policy and its own nice value, read for its thread id.
 */
#pragma once
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

// The calling thread's scheduling policy and nice value.
struct Scheduling {
    int policy = -1;
    int nice = 0;
};

inline Scheduling CurrentScheduling()
{
    Scheduling s;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &s.policy, &param);
    // getpriority can legitimately return -1, so only errno tells such a value apart from a
    // failure.
    errno = 0;
    s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return s;
}
