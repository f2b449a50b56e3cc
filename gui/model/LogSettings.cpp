/*
 * Checks the log settings against their field limits and finds the default log folder from the
 * environment or the password database.
 */
#include "LogSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

bool LogSettings::IsValid() const
{
    return m_nStopAfterSec >= kStopAfterLimits.minimum && m_nStopAfterSec <= kStopAfterLimits.maximum &&
           m_nMaxRecords >= kMaxRecordsLimits.minimum && m_nMaxRecords <= kMaxRecordsLimits.maximum;
}

std::string LogSettings::DefaultLogFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // sysconf returns -1 when there is no fixed limit, and 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}
