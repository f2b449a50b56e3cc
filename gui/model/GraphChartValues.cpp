#include "gui/model/GraphChartValues.h"

#include <cmath>
#include <limits>

#include "hw/MEMSampler.h"
#include "hw/Readings.h"

namespace {

uint32_t Bit(uint32_t value, int bit) { return (value >> bit) & 1u; }

}  // namespace

GraphTickValues GraphTickFromReadings(const CPUReadings& cpu, const MEMReadings& mem,
                                      uint32_t packageThermalStatus, uint32_t hottestDimmTemperature)
{
    GraphTickValues tick;
    tick.avgFrequencyHz = cpu.avgFrequency;
    tick.avgUtilisation = cpu.avgUtilisation;
    tick.packagePowerW = cpu.packagePower.value;
    tick.packageTemperature = cpu.packageTemperature.value;
    tick.packageThermalStatus = packageThermalStatus;
    tick.dramPowerW = mem.dramPower.value;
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

uint32_t ScaledThermalStatus(uint32_t s)
{
    return (Bit(s, 0) | Bit(s, 2) << 1 | Bit(s, 4) << 2 | Bit(s, 12) << 3) * 30;
}

uint32_t ScaledThermalLog(uint32_t s)
{
    return (Bit(s, 1) | Bit(s, 3) << 1 | Bit(s, 5) << 2 | Bit(s, 13) << 3) * 60;
}

double CappedUtilisation(double percent)
{
    if (percent >= 99)
        percent = std::ceil(percent);
    return percent > 100 ? 100 : percent;
}

std::array<double, kGraphSeriesCount> GraphPlotValues(const GraphTickValues& tick)
{
    std::array<double, kGraphSeriesCount> v{};
    v[kSeriesCpuFrequency] = tick.avgFrequencyHz / 1'000'000;
    v[kSeriesCpuUsage] = CappedUtilisation(tick.avgUtilisation);
    v[kSeriesCpuPower] = tick.packagePowerW;
    v[kSeriesCpuTemperature] = tick.packageTemperature;
    v[kSeriesTStat] = ScaledThermalStatus(tick.packageThermalStatus);
    v[kSeriesTLog] = ScaledThermalLog(tick.packageThermalStatus);
    v[kSeriesMemPower] = tick.dramPowerW;
    v[kSeriesMemTemperature] = tick.hottestDimmTemperature;
    return v;
}

int32_t ToFifths(double value)
{
    if (std::isnan(value))
        return 0;
    const double fifths = std::floor(5 * value + 0.5);
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    if (fifths <= kLow)
        return std::numeric_limits<int32_t>::min();
    if (fifths >= kHigh)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(fifths);
}
