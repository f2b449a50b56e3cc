#pragma once
#include <array>
#include <cstdint>

#include "gui/model/GraphChartStyle.h"

struct SocketReadings;
class MEMSampler;

// What one Graph tick reads for one socket, as the sampling pass leaves it.
struct GraphTickValues {
    double avgFrequencyHz = 0;            // CPUReadings::avgFrequency
    double avgUtilisation = 0;            // CPUReadings::avgUtilisation, percent
    double packagePowerW = 0;             // CPUReadings::packagePower.value
    uint32_t packageTemperature = 0;      // CPUReadings::packageTemperature.value, degrees C
    unsigned thermalStatus = 0;           // PackageThermalFlags::status: status, PROCHOT, critical, bit 12
    unsigned thermalLog = 0;              // PackageThermalFlags::log: the matching log bits, bit 13
    double dramPowerW = 0;                // MEMReadings::dramPower.value
    uint32_t hottestDimmTemperature = 0;  // HottestDimmTemperature
};

// The tick's values from a socket's record after the processor and memory halves of the pass.
GraphTickValues GraphTickFromReadings(const SocketReadings& readings, uint32_t hottestDimmTemperature);

// The highest temperature over every present DIMM of every present controller; 0 when none.
uint32_t HottestDimmTemperature(MEMSampler& sampler);

// The 4-bit status flags times 30 (0 .. 450).
uint32_t ScaledThermalStatus(unsigned statusFlags);
// The 4-bit log flags times 60 (0 .. 900).
uint32_t ScaledThermalLog(unsigned logFlags);

// Utilisation as plotted: 99 or more is rounded up to a whole number, then capped at 100.
double CappedUtilisation(double percent);

// The eight series' values, in series order, before rounding.
std::array<double, kGraphSeriesCount> GraphPlotValues(const GraphTickValues& tick);

// A plotted value in steps of 0.2: floor(5 v + 0.5), so 12.34 is 62 (12.4) and 12.29 is 61 (12.2).
// NaN plots as 0; values beyond the 32-bit range are held at its ends.
int32_t ToFifths(double value);
