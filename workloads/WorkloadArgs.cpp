/*
 * Turns the two workload command lines into checked structures. Both parsers first require the tag
 * in argv[1]. They then read a fixed table of named numeric fields, each with an inclusive range,
 * through one shared helper that stops at the first bad field and names it in the error. The
 * memory parser also reads a kind and a folder that may span several arguments, found by counting
 * the numbers back from the end.
 */
#include "WorkloadArgs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts only a whole base-10 integer in range. errno is cleared before strtoll so a stale value
// is not taken as overflow, and end must reach the terminator, so "12x" fails.
bool ParseNumber(const char* text, long long low, long long high, long long& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// Reads the numbers at argv[first..], each within its range, into the given fields.
struct NumberField {
    const char* name;
    long long low;
    long long high;
    long long value = 0;
};

// Both callers check argc first, so every argument read here exists; the first failure stops the
// loop.
bool ParseFields(const char* const* argv, int first, NumberField* fields, int count, std::string& error)
{
    for (int i = 0; i < count; ++i) {
        if (!ParseNumber(argv[first + i], fields[i].low, fields[i].high, fields[i].value)) {
            error = std::string("bad ") + fields[i].name + " \"" + argv[first + i] + "\"";
            return false;
        }
    }
    return true;
}

bool CheckTag(int argc, const char* const* argv, std::string& error)
{
    if (argc < 2 || std::strcmp(argv[1], kWorkloadTag) != 0) {
        error = std::string("missing tag ") + kWorkloadTag;
        return false;
    }
    return true;
}

constexpr long long kIntMax = 0x7fffffff;

}  // namespace

std::optional<CoreArgs> ParseCoreArgs(int argc, const char* const* argv, std::string& error)
{
    if (!CheckTag(argc, argv, error))
        return std::nullopt;
    // The program name, the tag and eleven numbers make thirteen.
    if (argc != 13) {
        error = "expected " + std::string(kWorkloadTag) + " and 11 numbers";
        return std::nullopt;
    }
    // The order here is the command-line order. No bound lies outside plus or minus kIntMax, so
    // the int casts below keep each value.
    NumberField f[] = {{"Ostrel flag", 0, 1},     {"socket", 0, kIntMax},     {"position", 0, kIntMax},
                       {"counter", 0, kIntMax},   {"Twinlane flag", 0, 1},    {"power level", 1, 100},
                       {"test number", 1, 7},     {"core workload flag", 0, 1}, {"uncore flag", 0, 1},
                       {"group", 0, 0xffff},      {"bit", 0, 63}};
    if (!ParseFields(argv, 2, f, 11, error))
        return std::nullopt;
    CoreArgs a;
    a.ostrel = static_cast<int>(f[0].value);
    a.socket = static_cast<int>(f[1].value);
    a.position = static_cast<int>(f[2].value);
    a.counter = static_cast<int>(f[3].value);
    a.twinlane = static_cast<int>(f[4].value);
    a.powerLevel = static_cast<int>(f[5].value);
    a.test = static_cast<int>(f[6].value);
    a.coreWorkloadFlag = static_cast<int>(f[7].value);
    a.uncoreInTdpTest = static_cast<int>(f[8].value);
    a.group = static_cast<uint32_t>(f[9].value);
    a.bit = static_cast<uint32_t>(f[10].value);
    return a;
}

std::optional<MemArgs> ParseMemArgs(int argc, const char* const* argv, std::string& error)
{
    constexpr int kNumbers = 11;
    if (!CheckTag(argc, argv, error))
        return std::nullopt;
    // Name, tag, kind, folder and eleven numbers make fifteen at least; more arguments mean a
    // folder split at blanks.
    if (argc < 4 + kNumbers) {
        error = "expected " + std::string(kWorkloadTag) + ", kind, folder and 11 numbers";
        return std::nullopt;
    }
    long long kind = 0;
    if (!ParseNumber(argv[2], 0, 1, kind)) {
        error = std::string("bad kind \"") + argv[2] + "\"";
        return std::nullopt;
    }
    // The numbers are always the last eleven, so everything between the kind and them is the
    // folder. For example, argc 17 puts the numbers at argv[6..16] and joins argv[3..5] with
    // single blanks.
    const int firstNumber = argc - kNumbers;
    std::string folder;
    for (int i = 3; i < firstNumber; ++i)
        folder += (i > 3 ? " " : "") + std::string(argv[i]);
    NumberField f[] = {{"socket", 0, kIntMax},        {"core", 0, kIntMax},   {"Twinlane flag", 0, 1},
                       {"group", 0, 0xffff},          {"bit", 0, 63},         {"second group", 0, 0xffff},
                       {"second bit", 0, 63},         {"size", 1, 1 << 24},   {"power level", 1, 100},
                       {"workload parameter", -kIntMax, kIntMax},            {"test number", 1, 3}};
    if (!ParseFields(argv, firstNumber, f, kNumbers, error))
        return std::nullopt;
    MemArgs a;
    a.kind = static_cast<int>(kind);
    a.folder = folder;
    a.socket = static_cast<int>(f[0].value);
    a.core = static_cast<int>(f[1].value);
    a.twinlane = static_cast<int>(f[2].value);
    a.group1 = static_cast<uint32_t>(f[3].value);
    a.bit1 = static_cast<uint32_t>(f[4].value);
    a.group2 = static_cast<uint32_t>(f[5].value);
    a.bit2 = static_cast<uint32_t>(f[6].value);
    a.sizeMB = static_cast<int>(f[7].value);
    a.powerLevel = static_cast<int>(f[8].value);
    a.param = static_cast<int>(f[9].value);
    a.test = static_cast<int>(f[10].value);
    // Memory also takes test 3, which ravmem turns into a read-write sweep; Pmem takes only 1 and
    // 2.
    if (a.kind == 1 && a.test > 2) {
        error = "Pmem tests are 1 (read) and 2 (write)";
        return std::nullopt;
    }
    return a;
}
