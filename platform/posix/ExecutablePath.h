#pragma once
#include <filesystem>

namespace platform {

// Folder of the running executable; empty when it cannot be told.
std::filesystem::path ExecutableDirectory();

}  // namespace platform
