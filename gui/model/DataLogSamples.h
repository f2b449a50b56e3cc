#pragma once
#include <cstdint>
#include <vector>

#include "hw/Readings.h"
#include "hw/SocketSampling.h"

// What one tick's row builders need beyond the reading records, gathered by the sampling side
// after the socket's sampling pass has filled the records.

// One socket's processor.
struct DataLogCpuSample {
    unsigned socket = 0;
    // The processor half of the socket's pass: records, uncore frequency, package thermal flags.
    const SocketReadings* readings = nullptr;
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
