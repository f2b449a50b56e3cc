#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "MonitorRows.h"
#include "hw/Readings.h"

class System;

// Everything one Monitor tick reads from the hardware, kept between ticks (the counter
// cells of the reading records hold the previous samples).

struct MonitorCpuRecord {
    CPUReadings readings;
    uint32_t packageThermalStatus = 0;  // the package thermal status register as read
    double thermalMargin = 0;           // degrees
    double uncoreFrequency = 0;         // Hz
    bool knownServerGeneration = false;  // Dravik, Ostrel, Pellum or Quennor
};

struct MonitorDimmRecord {
    uint32_t temperature = 0;
    uint32_t threshold = 0;  // temp_mid; 0 where the slot has no threshold register
    uint32_t logBits = 0;    // lo | mid << 1 | hi << 2
};

struct MonitorMxbRecord {
    uint32_t temperature = 0;
    std::vector<uint32_t> dimmTemperatures;
};

struct MonitorMemRecord {
    MEMReadings readings;
    std::vector<MonitorDimmRecord> dimms;  // as MonitorSocketLayout::dimms
    std::vector<MonitorMxbRecord> mxbRows;  // as MonitorSocketLayout::mxbRows
};

struct MonitorGfxRecord {
    double frequency = 0;  // MHz
    uint32_t temperature = 0;
    double power = 0;    // W
    double voltage = 0;  // V
};

struct MonitorRecords {
    std::vector<MonitorCpuRecord> cpu;
    std::vector<MonitorMemRecord> mem;
    std::optional<MonitorGfxRecord> gfx;  // of MonitorLayout::graphicsSocket
    double pchTemperature = 0;
};

// Records with one thread entry per logical processor and one channel entry per channel
// of every memory controller of each socket.
MonitorRecords MakeMonitorRecords(const MonitorLayout& layout);

// One tick's sampling: every socket's processor pass, then every socket's memory, the
// graphics and the chipset. The only part of a tick that touches the hardware.
void SampleMonitor(System& system, const MonitorLayout& layout, MonitorRecords& records);
