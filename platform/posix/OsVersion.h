#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// What Linux says about itself. Empty texts and 0 where a source cannot be read.
struct OsVersion {
    std::string kernelRelease;  // /proc/sys/kernel/osrelease
    std::string distribution;   // PRETTY_NAME of os-release, else NAME and VERSION
    std::string machine;        // uname machine, e.g. "x86_64"
    uint64_t totalMemoryBytes = 0;  // MemTotal of /proc/meminfo
};

// Reads every source below `root`, so tests can point it at a fixture tree.
OsVersion ReadOsVersion(const std::filesystem::path& root = "/");

}  // namespace platform
