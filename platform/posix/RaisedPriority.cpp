/*
 * Lowers the process nice value to kRaisedNice only when it is higher. getpriority may
 * legitimately return -1, so errno is cleared first to tell a failure apart.
 */
#include "RaisedPriority.h"

#include <sys/resource.h>

#include <cerrno>

namespace platform {

void RaisePriority()
{
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && current > kRaisedNice)
        setpriority(PRIO_PROCESS, 0, kRaisedNice);
}

}  // namespace platform
