#pragma once
#include <filesystem>
#include <functional>

#include "../Platform.h"

namespace platform {

struct HostOptions {
    // Prefixes every system file the host reads (/sys, /dev), so tests can point it at a fixture tree.
    std::filesystem::path root = "/";
    // Whether the process may reach the register devices; unset, whether it runs as root.
    std::function<bool()> isPrivileged;
};

// The real machine this process runs on.
Platform MakeHostPlatform(const std::filesystem::path& root = "/");
Platform MakeHostPlatform(const HostOptions& options);

}  // namespace platform
