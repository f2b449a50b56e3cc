#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Pmem folder of every socket until -pmem[n] names another.
inline constexpr const char* kDefaultPmemPath = "/mnt/pmem";

// Longest values the text settings keep, in characters (UTF-8 code points).
inline constexpr std::size_t kMaxPmemPathChars = 254;
inline constexpr std::size_t kMaxLogPathChars = 254;
inline constexpr std::size_t kMaxLogFileChars = 255;

// What the console command line asked for; filled by ParseCommandLine.
struct CCmdLineSettings {
    bool m_bCmdLineMode = false;             // -c
    uint64_t m_socketMask = ~uint64_t{0};    // -skt: bit i = socket i
    uint64_t m_cpuCoreMask = ~uint64_t{0};   // -cpucore: bit i = core i of each selected socket
    uint64_t m_memCoreMask = ~uint64_t{0};   // -memcore
    uint64_t m_pmemCoreMask = ~uint64_t{0};  // -pmemcore
    int m_nRunTime = 0;                      // -t, seconds; 0 = until stopped
    int m_nCorePower = 100;                  // -cp
    int m_nMemPower = 100;                   // -mp
    int m_nCpuTest = 1;                      // -ct
    int m_nMemTest = 0;                      // -mt
    int m_nPmemTest = 0;                     // -pt
    int m_nGfxTest = 0;                      // -gt
    std::vector<std::string> m_pmemPaths;    // -pmem[n]: one folder per socket
    std::string m_szLogPath;                 // -log; empty = no CSV logging
    std::string m_szLogFile;                 // -logfile
    int m_nLogLevel = 1;                     // -loglvl
    std::optional<bool> m_bTurbo;            // -b; unset = leave turbo as it is
    bool m_bReadMsr = false;                 // -rdmsr
    bool m_bWriteMsr = false;                // -wrmsr
    uint32_t m_msrFrom = 0;                  // -from
    uint32_t m_msrTo = 0;                    // -to
    int m_nThreadStart = 0;                  // -start
    int m_nThreadEnd = 0;                    // -end
    int m_nMsrCpu = 0;                       // -cpu: socket number
    uint64_t m_msrData = 0;                  // -msrdata

    bool operator==(const CCmdLineSettings&) const = default;

    void SetDefaults(int socketCount)
    {
        *this = CCmdLineSettings{};
        m_pmemPaths.assign(socketCount > 0 ? static_cast<std::size_t>(socketCount) : 0, kDefaultPmemPath);
    }
};
