#pragma once
#include <iosfwd>
#include <string>

#include "engine/CmdLineSettings.h"

// What the parser needs to know about the machine.
struct CommandLineContext {
    int socketCount = 1;
    bool hasGraphics = false;  // socket 0's processor has integrated graphics
};

// The most option tokens a command line may have, and the longest token, in characters.
inline constexpr std::size_t kMaxOptionTokens = 20;
inline constexpr std::size_t kMaxOptionTokenChars = 259;

// argv[1] to argv[argc - 1] joined with single spaces: the command line as ParseCommandLine takes it.
std::string JoinArguments(int argc, const char* const argv[]);

// Resets `settings` to its defaults, then fills it from `commandLine`, writing every message to `out`.
// Returns 1 when the program must stop, 0 when it goes on.
int ParseCommandLine(const std::string& commandLine, CCmdLineSettings& settings, const CommandLineContext& ctx,
                     std::ostream& out);

void PrintUsage(std::ostream& out, bool hasGraphics);
