#pragma once
#include <filesystem>

#include "../Platform.h"

namespace platform {

// The real machine this process runs on. `root` prefixes every system file it reads
// (/sys, /dev, /proc), so tests can point it at a fixture tree.
Platform MakeHostPlatform(const std::filesystem::path& root = "/");

}  // namespace platform
