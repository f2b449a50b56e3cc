#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CPU.h"
#include "IMSR.h"
#include "Readings.h"
#include "Uncore.h"

// Turns one socket's processor registers into readings. It keeps no readings of its own
// beyond the package voltage, temperature and DTS groups it hands out and the last uncore
// frequency; every other result goes into the caller's records, which must hold one
// ThreadReadings per logical processor of the socket. Runs on the caller's thread.
class CPUSampler {
public:
    CPUSampler(CPU* cpu, Uncore* uncore, IMSR* msr);
    ~CPUSampler();
    CPUSampler(const CPUSampler&) = delete;
    CPUSampler& operator=(const CPUSampler&) = delete;

    // 1: frequencies from APERF/MPERF; 2: from fixed counters 1 and 2.
    void SetCounterMode(int mode) { m_mode = mode; }
    // Saves the performance-monitoring controls of every logical processor of the socket
    // and, when `program`, enables the general and fixed counters. A control that cannot be
    // read is neither programmed nor restored. Always true.
    bool SetupCounters(bool program);
    // Puts back what the last set-up saved; does nothing until the next set-up.
    void RestoreCounters();
    std::string GetErrorText() const { return m_errorText; }
    CPU* GetCPU() const { return m_cpu; }

    bool IsDravik() const;
    bool IsOstrel() const;
    bool IsQuennor() const;
    bool IsPellum() const;
    // One of the four server generations above: they report no separate cores power, and the
    // nTDP test raises their voltage offset.
    bool IsKnownServerGeneration() const;
    std::string GetCodeName() const;
    std::string GetSegmentName() const;

    void SamplePackagePower(CPUReadings& r);
    void SamplePP0Power(CPUReadings& r);
    // The returned groups are overwritten by the next call of the same operation.
    DoubleReading* SamplePackageVoltage();
    IntReading* SamplePackageTemperature();
    IntReading* SamplePackageDTS();
    void SampleCoreVoltages(CPUReadings& r);
    void SampleCoreTemperatures(CPUReadings& r);
    // Effective frequency and utilisation of every thread; the uncore frequency in Hz.
    double SampleFrequencies(CPUReadings& r);
    void SampleIPC(CPUReadings& r);
    void SampleCStates(CPUReadings& r);
    double GetUncoreFrequency() const { return m_uncoreFrequency; }

    // The socket's whole sampling pass, in the order every consumer runs it, ending with
    // the package DTS, temperature and voltage copied into r.
    void SampleSocket(CPUReadings& r);

private:
    uint32_t Generation() const { return m_cpu->m_signature & ~0xFu; }
    uint32_t Stepping() const { return m_cpu->m_signature & 0xFu; }
    bool IsDravikOrOstrelGeneration() const;
    void UpdatePower(CounterReading& cell, double energyCount);
    uint64_t ActualCycles(unsigned n);
    uint64_t ReferenceCycles(unsigned n);

    std::string m_errorText;
    int m_mode = 2;
    IMSR* m_msr = nullptr;
    CPU* m_cpu = nullptr;
    Uncore* m_uncore = nullptr;
    double m_uncoreFrequency = 0;
    DoubleReading m_packageVoltage{0, 1e10, 0};
    IntReading m_packageTemperature{0, 200, 0};
    IntReading m_packageDTS{0, 200, 0};
    bool m_countersProgrammed = false;
    // One entry per logical processor; empty where the control could not be read.
    std::vector<std::optional<uint64_t>> m_savedGlobalCtrl;
    std::vector<std::optional<uint64_t>> m_savedFixedCtrl;
};
