/*
 * Turns one socket's sampled readings into the eight Graph series values. GraphTickFromReadings
 * copies the needed fields after a sampling pass, and HottestDimmTemperature scans the memory
 * sampler for the peak DIMM temperature. GraphPlotValues converts and scales each field into
 * series order, and ToFifths rounds a plotted value to the integer steps of 0.2 that the chart
 * model stores.
 */
#include "gui/model/GraphChartValues.h"

#include <cmath>
#include <limits>

#include "hw/MEMSampler.h"
#include "hw/SocketSampling.h"

GraphTickValues GraphTickFromReadings(const SocketReadings& readings, uint32_t hottestDimmTemperature)
{
    GraphTickValues tick;
    tick.avgFrequencyHz = readings.cpu.avgFrequency;
    tick.avgUtilisation = readings.cpu.avgUtilisation;
    tick.packagePowerW = readings.cpu.packagePower.value;
    tick.packageTemperature = readings.cpu.packageTemperature.value;
    tick.thermalStatus = readings.thermal.status;
    tick.thermalLog = readings.thermal.log;
    tick.dramPowerW = readings.mem.dramPower.value;
    tick.hottestDimmTemperature = hottestDimmTemperature;
    return tick;
}

uint32_t HottestDimmTemperature(MEMSampler& sampler)
{
    uint32_t hottest = 0;
    for (int mc = 0; mc < sampler.GetMCCount(); ++mc) {
        if (!sampler.IsMCPresent(mc))
            continue;
        for (int ch = 0; ch < sampler.GetChannelCount(); ++ch)
            for (int slot = 0; slot < sampler.GetSlotCount(); ++slot)
                if (sampler.IsDIMMPresent(mc, ch, slot) && sampler.GetDIMMTemperature(mc, ch, slot)->value > hottest)
                    hottest = sampler.GetDIMMTemperature(mc, ch, slot)->value;
    }
    return hottest;
}

// Only the low four bits are scaled and higher flag bits are dropped, e.g. flags 0b0101 give 5 *
// 30 = 150.
uint32_t ScaledThermalStatus(unsigned statusFlags) { return (statusFlags & 0xFu) * 30; }

uint32_t ScaledThermalLog(unsigned logFlags) { return (logFlags & 0xFu) * 60; }

double CappedUtilisation(double percent)
{
    // 99.2 becomes 100, 98.7 stays 98.7, and 101.5 is rounded up to 102 and then capped at 100.
    if (percent >= 99)
        percent = std::ceil(percent);
    return percent > 100 ? 100 : percent;
}

std::array<double, kGraphSeriesCount> GraphPlotValues(const GraphTickValues& tick)
{
    std::array<double, kGraphSeriesCount> v{};
    // Frequency is plotted in MHz, e.g. 2,394,600,000 Hz becomes 2394.6.
    v[kSeriesCpuFrequency] = tick.avgFrequencyHz / 1'000'000;
    v[kSeriesCpuUsage] = CappedUtilisation(tick.avgUtilisation);
    v[kSeriesCpuPower] = tick.packagePowerW;
    v[kSeriesCpuTemperature] = tick.packageTemperature;
    v[kSeriesTStat] = ScaledThermalStatus(tick.thermalStatus);
    v[kSeriesTLog] = ScaledThermalLog(tick.thermalLog);
    v[kSeriesMemPower] = tick.dramPowerW;
    v[kSeriesMemTemperature] = tick.hottestDimmTemperature;
    return v;
}

int32_t ToFifths(double value)
{
    // NaN is tested first because it would fail both clamping comparisons and then reach a cast
    // with no defined result.
    if (std::isnan(value))
        return 0;
    // Adding 0.5 before floor rounds halves upward: -0.1 gives floor(0) = 0, while -0.3 gives
    // floor(-1.0) = -1, that is -0.2.
    const double fifths = std::floor(5 * value + 0.5);
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    // Clamping in double before the cast keeps huge values and infinities away from an undefined
    // conversion; +infinity becomes the int32 maximum.
    if (fifths <= kLow)
        return std::numeric_limits<int32_t>::min();
    if (fifths >= kHigh)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(fifths);
}
