/*
 * Turns the test program into a scripted child. A static initializer reads the process's own
 * arguments from /proc/self/cmdline and, when the second argument is --klf-child, runs the named
 * action and calls _exit before main starts. ChildCommandLine builds that command line from the
 * path of the running executable, so the manager tests start this same binary.
 */
#include "ChildActions.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>


namespace {

// Keeps calling write until every byte is out, since one write may be partial; an error or a
// zero-byte write stops it silently.
void WriteAll(const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::vector<std::string> OwnArguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends with a NUL, so "a", NUL, "b", NUL gives a and b; a final piece without a
    // trailing NUL would be dropped.
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\0') {
            args.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    return args;
}

[[noreturn]] void RunChild(const std::string& action)
{
    if (action == "write600") {
        WriteAll(std::string(600, 'x'));
        ::_exit(0);
    }
    if (action == "lines50") {
        std::string text;
        for (int i = 0; i < 50; ++i)
            text += "line " + std::to_string(i) + "\n";
        WriteAll(text);
        ::_exit(3);
    }
    if (action == "crash") {
        WriteAll("about to crash\n");
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
        ::_exit(99);
    }
    if (action == "flood") {
        WriteAll(std::string(256 * 1024, 'f'));
        ::_exit(0);
    }
    ::_exit(98);
}

// Runs before main, so no test machinery starts in the child.
const bool theChildCheck = [] {
    const auto args = OwnArguments();
    if (args.size() >= 3 && args[1] == "--klf-child")
        RunChild(args[2]);
    return true;
}();

}  // namespace

std::string ChildCommandLine(const std::string& action)
{
    return std::filesystem::read_symlink("/proc/self/exe").string() + " --klf-child " + action;
}
