#pragma once
#include <array>
#include <cstdint>

#include "gui/model/GraphChartStyle.h"

struct CPUReadings;
struct MEMReadings;
class MEMSampler;

// What one Graph tick reads for one socket, as the samplers leave it.
struct GraphTickValues {
    double avgFrequencyHz = 0;              // CPUReadings::avgFrequency
    double avgUtilisation = 0;              // CPUReadings::avgUtilisation, percent
    double packagePowerW = 0;               // CPUReadings::packagePower.value
    uint32_t packageTemperature = 0;        // CPUReadings::packageTemperature.value, degrees C
    uint32_t packageThermalStatus = 0;      // the package thermal status register as last read
    double dramPowerW = 0;                  // MEMReadings::dramPower.value
    uint32_t hottestDimmTemperature = 0;    // HottestDimmTemperature
};

// The tick's values taken from a socket's filled records.
GraphTickValues GraphTickFromReadings(const CPUReadings& cpu, const MEMReadings& mem,
                                      uint32_t packageThermalStatus, uint32_t hottestDimmTemperature);

// The highest temperature over every present DIMM of every present controller; 0 when none.
uint32_t HottestDimmTemperature(MEMSampler& sampler);

// Status bits 0, 2, 4 and 12 as a 4-bit number, times 30 (0 .. 450).
uint32_t ScaledThermalStatus(uint32_t packageThermalStatus);
// Log bits 1, 3, 5 and 13 as a 4-bit number, times 60 (0 .. 900).
uint32_t ScaledThermalLog(uint32_t packageThermalStatus);

// Utilisation as plotted: 99 or more is rounded up to a whole number, then capped at 100.
double CappedUtilisation(double percent);

// The eight series' values, in series order, before rounding.
std::array<double, kGraphSeriesCount> GraphPlotValues(const GraphTickValues& tick);

// A plotted value in steps of 0.2: floor(5 v + 0.5), so 12.34 is 62 (12.4) and 12.29 is 61 (12.2).
// NaN plots as 0; values beyond the 32-bit range are held at its ends.
int32_t ToFifths(double value);
