/*
 * Builds the per-thread Pmem scratch file path (socket 1, core 2, thread 0 gives
 * "KLF_PmemFile1_2_0.tmp") and deletes only that file, leaving folders and absent files alone.
 */
#include "PmemFiles.h"

#include <cstdio>

std::filesystem::path PmemFilePath(const std::string& folder, int socket, int core, int thread)
{
    if (folder.empty())
        return {};
    char name[64];
    std::snprintf(name, sizeof name, "KLF_PmemFile%d_%d_%d.tmp", socket, core, thread);
    return std::filesystem::path(folder) / name;
}

void DeletePmemFile(const std::string& folder, int socket, int core, int thread)
{
    const auto path = PmemFilePath(folder, socket, core, thread);
    if (path.empty())
        return;
    std::error_code ec;
    // symlink_status does not follow a link, so a symlink of that name is removed itself, not its
    // target; any error leaves everything in place.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return;
    std::filesystem::remove(path, ec);
}
