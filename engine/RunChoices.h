#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PmaxSupervisor.h"

class CTestConfig;
class System;
struct CCmdLineSettings;

// One socket's part in a run, settled before the first launch.
struct SocketRunChoice {
    bool cpuChosen = false;
    bool memChosen = false;       // memory and Pmem tests
    std::vector<bool> cpuCores;   // by core index; a core past the end is not chosen
    std::vector<bool> memCores;
    std::vector<bool> pmemCores;
    int cpuPowerLevel = 100;      // percent; a combined test's request overrides both
    int memPowerLevel = 100;      // memory and Pmem tests
    std::string pmemFolder;       // empty: none set, the Pmem test refuses the socket
};

// What a run launches where, resolved from the console's command line or from the test
// configuration, so that nothing is read from either while workloads start.
struct RunChoices {
    std::vector<SocketRunChoice> sockets;  // a socket past the end is not chosen
    int coreWorkloadFlag = 1;
    int uncoreInTdpTest = 0;
    int memWorkloadParam = 64;
    // Fixed PMAX timings without per-launch lines; unset: the configuration's, read afresh for
    // every spike thread so that changed timings take effect with the next one.
    std::optional<CPmaxTimings> pmaxTimings;

    const SocketRunChoice* Socket(int socket) const;
    // Index = socket, for every socket of `system`.
    std::vector<bool> CpuSocketsChosen(const System& system) const;
};

// The PMAX timings of a console run.
inline constexpr CPmaxTimings kConsolePmaxTimings{
    .preSyncMs = 5000, .postRunMs = 3000, .idleSec = 0, .randomPostRun = 0, .syncAfterRun = 1};

// The console's choices: sockets and cores by the masks (bit n; socket 64 and up never, core n
// by bit n mod 64; CPU cores also as the configuration selects them), the -cp and -mp power
// levels, the -pmem folders, the console's fixed PMAX timings; the workload parameters of `config`.
RunChoices ResolveConsoleChoices(const CCmdLineSettings& settings, const CTestConfig& config, const System& system);
// The same from bare masks and one power level for every kind, with the configuration's PMAX
// timings: what a runner built for console requests resolves from each request.
RunChoices ResolveMaskChoices(uint64_t socketMask, uint64_t cpuCoreMask, uint64_t memCoreMask, uint64_t pmemCoreMask,
                              int cpuPowerLevel, int memPowerLevel, const std::vector<std::string>& pmemFolders,
                              const CTestConfig& config, const System& system);
// The GUI's choices: every socket and core as the configuration selects it; what the
// configuration does not list is chosen, at power 100, without a Pmem folder.
RunChoices ResolveConfigChoices(const CTestConfig& config, const System& system);
