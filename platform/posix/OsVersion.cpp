/*
 * Fills an OsVersion from text files found under `root`: the kernel release and the architecture
 * from /proc/sys/kernel, the distribution name from os-release, and the memory size from
 * /proc/meminfo. Each helper reads its own file on its own and shares no state with the others. A
 * file that is missing or unreadable leaves its field empty or 0 and does not stop the other
 * fields from being filled. Only Machine asks the running kernel directly, and only when `root` is
 * the real root.
 */
#include "OsVersion.h"

#include <sys/utsname.h>

#include <fstream>
#include <map>
#include <sstream>

namespace platform {

namespace {

// An unopened file or an empty file gives an empty string, since getline then leaves `line`
// untouched.
std::string FirstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// One os-release value: quotes removed and backslash escapes resolved.
std::string Unquote(const std::string& raw)
{
    if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\''))
        return raw;
    const char quote = raw.front();
    std::string out;
    // Reads up to the matching closing quote, or to the end if there is none. Inside double quotes
    // a backslash is dropped and the character after it is kept, so "a\"b" gives a"b. Inside
    // single quotes backslashes stay as they are.
    for (size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        if (raw[i] == '\\' && quote == '"' && i + 1 < raw.size())
            ++i;
        out += raw[i];
    }
    return out;
}

// Uses etc/os-release when it can be opened and falls back to usr/lib/os-release only when it
// cannot. Lines that are blank, start with '#' or lack '=' are skipped. A key that appears twice
// keeps its last value.
std::map<std::string, std::string> ReadOsRelease(const std::filesystem::path& root)
{
    std::map<std::string, std::string> values;
    for (const char* candidate : {"etc/os-release", "usr/lib/os-release"}) {
        std::ifstream in(root / candidate);
        if (!in)
            continue;
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (line.empty() || line.front() == '#' || eq == std::string::npos)
                continue;
            values[line.substr(0, eq)] = Unquote(line.substr(eq + 1));
        }
        break;
    }
    return values;
}

// NAME=Foo with VERSION=2 gives "Foo 2". With only VERSION it gives "2". A non-empty PRETTY_NAME
// wins over both.
std::string Distribution(const std::filesystem::path& root)
{
    auto values = ReadOsRelease(root);
    if (!values["PRETTY_NAME"].empty())
        return values["PRETTY_NAME"];
    std::string name = values["NAME"];
    if (!values["VERSION"].empty())
        name += (name.empty() ? "" : " ") + values["VERSION"];
    return name;
}

std::string Machine(const std::filesystem::path& root)
{
    std::string machine = FirstLine(root / "proc/sys/kernel/arch");
    std::error_code error;
    // uname describes the running system, so it is used only when `root` is the real root. A
    // fixture tree never gets the host's value. A failed equivalence check counts as false.
    if (machine.empty() && std::filesystem::equivalent(root, "/", error)) {
        utsname names{};
        if (uname(&names) == 0)
            machine = names.machine;
    }
    return machine;
}

uint64_t TotalMemory(const std::filesystem::path& root)
{
    std::ifstream in(root / "proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        uint64_t kilobytes = 0;
        // A line such as "MemTotal: 2048 kB" gives 2048 × 1024 = 2097152 bytes. The unit text
        // after the number is not read. When no MemTotal line is found the result is 0.
        if (fields >> key >> kilobytes && key == "MemTotal:")
            return kilobytes * 1024;
    }
    return 0;
}

}  // namespace

OsVersion ReadOsVersion(const std::filesystem::path& root)
{
    OsVersion v;
    v.kernelRelease = FirstLine(root / "proc/sys/kernel/osrelease");
    v.distribution = Distribution(root);
    v.machine = Machine(root);
    v.totalMemoryBytes = TotalMemory(root);
    return v;
}

}  // namespace platform
