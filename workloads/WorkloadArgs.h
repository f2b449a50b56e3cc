#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The tag every workload command line carries after the program name.
inline constexpr const char* kWorkloadTag = "QVN_DERO_KLF";

// ravcore's command line: the tag and eleven numbers. For PMAX tests (6, 7) the fourth number
// is the socket's core count instead of a running counter.
struct CoreArgs {
    int ostrel = 0;
    int socket = 0;
    int position = 0;  // logical processor within the socket
    int counter = 0;
    int twinlane = 0;
    int powerLevel = 100;
    int test = 0;
    int coreWorkloadFlag = 0;
    int uncoreInTdpTest = 0;
    uint32_t group = 0;
    uint32_t bit = 0;
};

// ravmem's command line: the tag, the kind (0 memory, 1 Pmem), the folder ("nopath" for
// memory) and eleven numbers.
struct MemArgs {
    int kind = 0;
    std::string folder;
    int socket = 0;
    int core = 0;
    int twinlane = 0;
    uint32_t group1 = 0;
    uint32_t bit1 = 0;
    uint32_t group2 = 0;
    uint32_t bit2 = 0;
    int sizeMB = 0;
    int powerLevel = 100;
    int param = 0;
    int test = 0;
};

// Both set `error` and return nothing when the command line does not fit.
std::optional<CoreArgs> ParseCoreArgs(int argc, const char* const* argv, std::string& error);
// A folder with blanks arrives in several arguments (the command line is split at blanks);
// the fixed count of numbers after it tells where it ends, and the pieces are joined again.
std::optional<MemArgs> ParseMemArgs(int argc, const char* const* argv, std::string& error);
