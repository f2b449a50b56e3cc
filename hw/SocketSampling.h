#pragma once
#include <cstdint>
#include <memory>

#include "Readings.h"

class System;

// The package's thermal status and log bits (bit 0 status/log, 1 PROCHOT, 2 critical, 3 bit 12/13),
// its thermal margin in degrees, and bits 12 and 13 themselves for the per-thread rows.
struct PackageThermalFlags {
    unsigned status = 0;
    unsigned log = 0;
    double margin = 0;
    unsigned statusBit12 = 0;
    unsigned logBit13 = 0;
};

// Everything one sampling pass reads of one socket. The Monitor, Graph and Data Log pages and
// the console's CSV logger all fill it through the pass below, so they show the same values.
struct SocketReadings {
    CPUReadings cpu;
    MEMReadings mem;
    double uncoreFrequency = 0;  // Hz, from the frequency step of the processor half
    PackageThermalFlags thermal;
};

// A record sized for the socket: one thread entry per logical processor, one channel entry per
// channel of every present memory controller.
std::unique_ptr<SocketReadings> MakeSocketReadings(const System& system, unsigned socket);

// The processor half of the pass: the sampler's whole socket pass, its uncore frequency, then the
// package thermal status and margin.
void SampleSocketProcessor(System& system, unsigned socket, SocketReadings& r);
// The memory half: DRAM power, DIMM temperatures, the buffer temperatures on a buffered platform
// and, when `bandwidth`, the channel bandwidth.
void SampleSocketMemory(System& system, unsigned socket, SocketReadings& r, bool bandwidth = false);

// The integrated graphics: one reading each, in this order. A consumer keeps its record between
// passes: the energy counter's previous sample is its own.
struct GraphicsReadings {
    double frequencyMHz = 0;
    uint32_t temperature = 0;
    double power = 0;  // W
    double voltage = 0;
    CounterReading energy;
};
// False without integrated graphics.
bool SampleGraphics(System& system, GraphicsReadings& r);
