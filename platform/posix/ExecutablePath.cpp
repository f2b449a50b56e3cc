/*
 * Reads the /proc/self/exe link and returns the folder holding the running executable, or an empty
 * path when the link cannot be read.
 */
#include "ExecutablePath.h"

#include <system_error>

namespace platform {

std::filesystem::path ExecutableDirectory()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path();
}

}  // namespace platform
