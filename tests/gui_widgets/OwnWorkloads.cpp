/*
 * Finds this test process's workload children by scanning /proc. Each entry's status file gives
 * the process name and parent id, and entries whose parent is this process are kept. OwnWorkloads
 * counts those whose status name is a workload. OwnWorkloadCommands reads each child's
 * NUL-separated cmdline and keeps those whose first argument is a workload name.
 */
#include "OwnWorkloads.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "platform/posix/ProcessIdentity.h"

namespace {

bool IsWorkload(const std::string& name) { return name == "ravcore" || name == "ravmem"; }

// The /proc folders of this process's children, with the name each one's status gives.
std::vector<std::pair<std::filesystem::path, std::string>> OwnChildren()
{
    std::vector<std::pair<std::filesystem::path, std::string>> children;
    std::error_code ec;
    // Processes come and go while /proc is read: one that vanished reads empty and is skipped.
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::directory_entry& entry = *it;
        std::istringstream status(platform::ReadProcFile(entry.path() / "status"));
        std::string line, name;
        // Stays -1 when no PPid line is read, such as for /proc entries without a status, so they
        // never match this process.
        pid_t parent = -1;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("PPid:", 0) == 0)
                parent = std::atoi(line.c_str() + 5);
        }
        if (parent == ::getpid())
            children.emplace_back(entry.path(), name);
    }
    return children;
}

}  // namespace

int OwnWorkloads()
{
    int count = 0;
    for (const auto& [folder, name] : OwnChildren())
        if (IsWorkload(name))
            ++count;
    return count;
}

std::vector<std::vector<std::string>> OwnWorkloadCommands()
{
    std::vector<std::vector<std::string>> commands;
    for (const auto& child : OwnChildren()) {
        std::istringstream cmdline(platform::ReadProcFile(child.first / "cmdline"));
        std::vector<std::string> args;
        // Splits on NUL, one argument per field. A child whose cmdline reads empty gives no
        // arguments and is left out, unlike in the count.
        for (std::string arg; std::getline(cmdline, arg, '\0');)
            args.push_back(arg);
        if (!args.empty() && IsWorkload(args[0]))
            commands.push_back(args);
    }
    // Sorted so results don't depend on the order of /proc.
    std::sort(commands.begin(), commands.end());
    return commands;
}
