#pragma once
#include <cstdint>
#include <vector>

#include "hw/Readings.h"

// What one tick's row builders need beyond the reading records, gathered by the sampling side
// after it has filled the records.

// One socket's processor.
struct DataLogCpuSample {
    unsigned socket = 0;
    const CPUReadings* readings = nullptr;
    // The socket's uncore frequency, Hz.
    double uncoreHz = 0;
    // The package thermal status register as last read: bit 0 status, 1 log, 2 PROCHOT, 3 PROCHOT
    // log, 4 critical, 5 critical log, 12 and 13.
    uint32_t packageThermalStatus = 0;
    // The thermal margin, degrees.
    double thermalMargin = 0;
    bool twinlane = false;
    // One of the generations whose core voltages are per core and whose PP0 power reads 0.
    bool fourGeneration = false;
    // Logical processors of the socket.
    unsigned threadCount = 0;
};

// One present DIMM as the memory walk reaches it.
struct DataLogDimm {
    // Running channel number across the socket's present controllers; on a buffer platform the
    // channel the buffer column leads to.
    unsigned channel = 0;
    unsigned slot = 0;
    uint32_t temperature = 0;
    // lo | mid << 1 | hi << 2 of the DIMM's thermal log bits (0 on a buffer platform).
    unsigned logBits = 0;
};

// One socket's memory.
struct DataLogMemSample {
    unsigned socket = 0;
    const MEMReadings* readings = nullptr;
    // Memory buffers in front of the DIMMs.
    bool mxb = false;
    // Present DIMMs in walk order: controller, channel, slot; on a buffer platform buffer row,
    // slot, buffer column.
    std::vector<DataLogDimm> dimms;
    // Buffer platform: the first temperature of every present buffer row.
    std::vector<uint32_t> mxbRowTemperatures;
};

// The integrated graphics.
struct DataLogGfxSample {
    double frequencyMHz = 0;
    uint32_t temperature = 0;
    double power = 0;
    double voltage = 0;
};
