#pragma once
#include <cstdint>

// One launch request for the test runner, filled by its caller.
struct CTestRequest {
    static constexpr int kModeCpu = 0;
    static constexpr int kModeMemory = 1;
    static constexpr int kModePmem = 2;
    static constexpr int kModeCombo = 3;  // CPU and memory parts of one combined test
    static constexpr int kMemKindMemory = 1;
    static constexpr int kMemKindPmem = 2;

    int m_nMode = kModeCpu;
    int m_nMemKind = 0;      // memory launches: kMemKindMemory or kMemKindPmem
    int m_nCpuTest = 0;      // 1 TDP, 2 nTDP, 3 Core Non-AVX, 4 Core AVX2.0, 5 Core AVX-512, 6 Pmax, 7 Pmax.App; 0 none
    int m_nMemTest = 0;      // 1 Seq Read, 2 Seq Write, 3 Seq Read/Write; 0 none
    int m_nPmemTest = 0;     // 1 AD Read, 2 AD Write; 0 none
    int m_nFirstCore = 0;    // where the walk starts in each socket
    int m_nCoreCount = -1;   // cores per socket; -1 = all
    int m_nPowerLevel = 100; // percent; combo and console launches
    int m_nSizeMB = 0;       // memory block or Pmem file size
    uint64_t m_socketMask = 0;    // console runners: bit s = socket s
    uint64_t m_cpuCoreMask = 0;   // console runners: bit c = core c
    uint64_t m_memCoreMask = 0;
    uint64_t m_pmemCoreMask = 0;
};
