#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/CmdLineSettings.h"
#include "engine/LogMutex.h"
#include "hw/OSInfo.h"

// One core of a socket: which test kinds use it.
struct CCoreTestConfig {
    int m_nCore = 0;  // index within the socket
    int m_bCpuSelected = 1;
    int m_bMemSelected = 1;
    int m_bPmemSelected = 1;
};

// One socket: its cores, whether it takes part, its Pmem folder and power levels.
struct CSocketTestConfig {
    std::vector<CCoreTestConfig> m_cores;
    int m_bCpuSelected = 1;
    int m_bMemSelected = 1;
    std::string m_strPmemPath = kDefaultPmemPath;
    int m_nSocket = 0;
    int m_nCpuPowerLevel = 100;  // percent
    int m_nMemPowerLevel = 100;  // percent
};

// The process-wide test configuration: created on first use, destroyed at process exit.
class CTestConfig {
public:
    // Rows of m_comboCoreFraction.
    static constexpr int kComboCpu = 0;
    static constexpr int kComboMem = 1;
    static constexpr int kComboPmem = 2;
    static constexpr int kComboColumns = 11;  // only 0 to 5 hold values

    static CTestConfig* GetInstance();
    // Destroys the singleton so the next GetInstance builds a fresh one (tests only).
    static void ResetInstanceForTests();

    CTestConfig();
    CTestConfig(const CTestConfig&) = delete;
    CTestConfig& operator=(const CTestConfig&) = delete;

    // The plain settings back to their defaults; sockets, power limits and the owned members stay.
    void SetDefaults();
    // One entry per socket of the started hardware model, every core selected; PL1 and PL2 of
    // socket 0 in whole watts. Without a started model the socket list is left empty.
    void BuildSocketDefaults();

    std::vector<CSocketTestConfig> m_sockets;
    int m_nRunDays = 0;
    int m_nRunHours = 0;
    int m_nRunMinutes = 0;
    int m_bLoopForever = 1;
    int m_nMemWorkloadParam = 64;
    int m_nMemBlockSizeMB = 64;
    int m_nUserBlockSizeMB = 100;
    int m_nPmemFileSizeMB = 2000;
    int m_nCpuTestType = 1;
    // The GUI writes the PMAX timings while a spike thread reads them.
    std::atomic<int> m_nPmaxPreSyncMs = 5000;
    std::atomic<int> m_nPmaxPostRunMs = 3000;  // 0 = for ever
    std::atomic<int> m_nPmaxIdleSec = 0;
    std::atomic<int> m_bPmaxRandomPostRun = 0;
    std::atomic<int> m_bPmaxSyncAfterRun = 1;
    int m_nCoreWorkloadFlag = 1;
    int m_bUncoreInTdpTest = 0;
    int m_nCpuOptionsBase = 3;
    int m_nPowerLimit1 = 0;  // watts
    int m_nPowerLimit2 = 0;  // watts
    // Fraction of a socket's cores given to the CPU, memory and Pmem parts of combo test `column`.
    double m_comboCoreFraction[3][kComboColumns] = {};
    COSInfo m_osInfo;
    CLogMutex m_logMutex;
    std::unique_ptr<CCmdLineSettings> m_pCmdLine = std::make_unique<CCmdLineSettings>();
    bool m_bCmdLineRun = false;  // set by start-up just before a console test run
};
