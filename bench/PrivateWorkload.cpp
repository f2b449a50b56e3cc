/*
 * Copies a resolved workload into a folder made once per process and returns the copy's path,
 * reusing an existing copy. The plain name comes back when the folder, the lookup or the copy
 * fails.
 */
#include "PrivateWorkload.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "platform/posix/ChildProcess.h"

std::string PrivateWorkload(const std::string& program)
{
    static const std::filesystem::path folder = [] {
        char pattern[] = "/tmp/klfbenchXXXXXX";
        const char* made = ::mkdtemp(pattern);
        return made ? std::filesystem::path(made) : std::filesystem::path();
    }();
    const auto target = platform::ResolveProgram(program);
    if (folder.empty() || target.empty())
        return program;
    const auto copy = folder / ("bench_" + program);
    std::error_code ec;
    if (!std::filesystem::exists(copy, ec))
        std::filesystem::copy_file(target, copy, ec);
    return ec ? program : copy.string();
}
