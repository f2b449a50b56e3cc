#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One sampled hardware counter: the last two samples and the reading derived from them.
struct CounterReading {
    uint64_t prevTime = 0;
    uint64_t curTime = 0;
    uint64_t prevCount = 0;
    uint64_t curCount = 0;
    double value = 0;
    double min = 1e10;
    double max = 0;
    double lastDelta = 0;
};

struct DoubleReading {
    double value = 0;
    double min = 0;
    double max = 0;
};

struct IntReading {
    uint32_t value = 0;
    uint32_t min = 0;
    uint32_t max = 0;
};

// How a counter that went backwards is counted.
enum class DeltaForm {
    Standard,  // 64-bit counters: (2^64 - 1) - prev + n
    Energy,    // 32-bit energy counters: 0xFFFFFFFF - prev + n
    Strict,    // an unchanged count also counts as wrapped
};

// Steps the cell to the new sample and returns the count delta (also kept in lastDelta).
double UpdateCounter(CounterReading& cell, uint64_t count, uint64_t time, DeltaForm form);
// Events per second of the latest update: d / (e / 1000) * 1000. With no elapsed time a
// delta of 0 gives 0 (never NaN); any other delta gives infinity, which the readings' bounds reject.
double RatePerSecond(const CounterReading& cell);
// numerator / denominator for the readings derived from deltas: 0/0 (nothing counted over
// nothing, as on a fully halted thread) reads 0, never NaN; an infinite result is left for the
// reading's own bounds to reject.
double Quotient(double numerator, double denominator);
// Percent of the elapsed time base (time-stamp ticks) the latest delta covers; 0 when no time passed.
double ResidencyPercent(const CounterReading& cell);

// Readings of one logical processor; per-core values sit in the entry of the core's index.
struct ThreadReadings {
    CounterReading tsc;
    CounterReading aperf;
    CounterReading mperf;
    CounterReading instructions;
    CounterReading cycles;
    CounterReading c0Mperf;
    CounterReading c0Residency;
    CounterReading coreC3Residency;
    CounterReading coreC6Residency;
    CounterReading coreC7Residency;
    CounterReading c1Residency;
    CounterReading c0Tsc;
    DoubleReading frequency{1e10, 1e10, 0};
    CounterReading utilMperf;
    CounterReading utilTsc;
    DoubleReading utilisation{0, 100.0, 0};
    IntReading coreTemperature{0, 200, 0};
    IntReading coreDTS{0, 200, 0};
    DoubleReading coreVoltage{0, 0, 0};
    double ipc = 0;
    IntReading thermalStatus{0, 1, 0};
    IntReading prochot{0, 1, 0};
    IntReading criticalTemperature{0, 1, 0};
    IntReading thermalStatusLog{0, 0, 0};
    IntReading prochotLog{0, 0, 0};
    IntReading criticalTemperatureLog{0, 0, 0};
};

// Readings of one socket. The consumer creates the thread entries, one per logical
// processor of the socket in the socket's order, and owns them.
struct CPUReadings {
    std::vector<std::unique_ptr<ThreadReadings>> threads;
    CounterReading packagePower;
    CounterReading pp0Power;
    CounterReading uncorePower;
    CounterReading packageC2;
    CounterReading packageC3;
    CounterReading packageC6;
    double avgUtilisation = 0;
    double avgFrequency = 0;
    double avgIPC = 0;
    double avgVoltage = 0;
    double avgC0 = 0;
    double avgCoreC3 = 0;
    double avgCoreC6 = 0;
    double avgC1 = 0;
    IntReading packageTemperature{0, 200, 0};
    IntReading packageDTS{0, 200, 0};
    DoubleReading packageVoltage{0, 10.0, 0};

    // Appends `count` fresh thread entries.
    void AddThreads(int count);
};

// Bandwidth of one memory channel: counters 0-3 are DRAM read, DRAM write, Xelmar read and
// Xelmar write; bandwidth[n] is counter n's MB/s after the latest update.
struct ChannelReadings {
    std::array<CounterReading, 4> counters;
    std::array<double, 4> bandwidth{};
};

// Memory readings of one socket. The consumer creates one channel entry per channel of
// every memory controller and owns them.
struct MEMReadings {
    CounterReading dramPower;
    std::vector<int> mcAverageTemperature{0, 1, 2, 3};
    std::vector<std::unique_ptr<ChannelReadings>> channels;
    double totalReadBandwidth = 0;
    double totalWriteBandwidth = 0;
    double totalXelmarReadBandwidth = 0;
    double totalXelmarWriteBandwidth = 0;

    void AddChannels(int count);
};
