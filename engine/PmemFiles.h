#pragma once
#include <filesystem>
#include <string>

// The scratch file a Pmem workload keeps for one thread of a core: "KLF_PmemFile<socket>_<core>_<thread>.tmp"
// in `folder`. Empty when the folder is empty: no Pmem test runs without a folder.
std::filesystem::path PmemFilePath(const std::string& folder, int socket, int core, int thread);

// Deletes that file when it exists; nothing else (not a folder of that name, nothing for an empty folder).
void DeletePmemFile(const std::string& folder, int socket, int core, int thread);
