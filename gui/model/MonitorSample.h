#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "MonitorRows.h"
#include "hw/SocketSampling.h"

class System;

// Everything one Monitor tick reads from the hardware, kept between ticks (the counter
// cells of the reading records hold the previous samples).

struct MonitorDimmRecord {
    uint32_t temperature = 0;
    uint32_t threshold = 0;  // temp_mid; 0 where the slot has no threshold register
    uint32_t logBits = 0;    // lo | mid << 1 | hi << 2
};

struct MonitorMxbRecord {
    uint32_t temperature = 0;
    std::vector<uint32_t> dimmTemperatures;
};

// One socket: the shared sampling pass's record and what only the Monitor shows of the DIMMs.
struct MonitorSocketRecord {
    SocketReadings readings;
    std::vector<MonitorDimmRecord> dimms;   // as MonitorSocketLayout::dimms
    std::vector<MonitorMxbRecord> mxbRows;  // as MonitorSocketLayout::mxbRows
};

struct MonitorRecords {
    std::vector<MonitorSocketRecord> sockets;
    std::optional<GraphicsReadings> gfx;  // of MonitorLayout::graphicsSocket
    double pchTemperature = 0;
};

// Records sized as MakeSocketReadings sizes them: one thread entry per logical processor, one
// channel entry per channel of every present memory controller.
MonitorRecords MakeMonitorRecords(const MonitorLayout& layout);

// One tick's sampling: every socket's processor half of the shared pass, then every socket's
// memory half with bandwidth and the DIMMs' thresholds and log bits, the graphics and the
// chipset. The only part of a tick that touches the hardware.
void SampleMonitor(System& system, const MonitorLayout& layout, MonitorRecords& records);
