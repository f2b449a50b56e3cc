/*
 * Builds the per-socket descriptions the data-log list turns into rows. A CPU socket gets its
 * Twinlane flag, generation flag and thread count. A memory socket gets its present DIMMs and
 * their temperatures, walked either by buffer row and column or by controller, channel and slot.
 * Both samples keep the address of the readings passed in, so those readings must outlive the
 * sample.
 */
#include "DataLogHardware.h"

#include "hw/CPUSampler.h"
#include "hw/MEMSampler.h"

DataLogCpuSample DescribeCpuSocket(const CPUSampler& sampler, unsigned socket, const SocketReadings& readings)
{
    // The sampler's CPU is dereferenced without a check, so the sampler must already hold one.
    const CPU& cpu = *sampler.GetCPU();
    DataLogCpuSample sample;
    sample.socket = socket;
    // Only the address is stored; the caller keeps the readings alive while the sample is used.
    sample.readings = &readings;
    sample.twinlane = cpu.m_twinlane;
    // True when any one of the four sampler tests holds. AddCpuRows then uses the average voltage
    // and shows a voltage per core.
    sample.fourGeneration = sampler.IsPellum() || sampler.IsQuennor() || sampler.IsDravik() || sampler.IsOstrel();
    sample.threadCount = cpu.GetThreadCount();
    return sample;
}

namespace {

bool Present(MEMSampler& sampler, int mc, int channel, int slot)
{
    // The range checks run before IsDIMMPresent, so a negative or too-large index, such as a
    // column's channel of -1, never reaches the presence query.
    return mc >= 0 && mc < sampler.GetMCCount() && channel >= 0 && channel < sampler.GetChannelCount() && slot >= 0 &&
           slot < sampler.GetSlotCount() && sampler.IsDIMMPresent(mc, channel, slot);
}

uint32_t Temperature(const IntReading* reading)
{
    // A missing reading counts as 0.
    return reading ? reading->value : 0;
}

}  // namespace

DataLogMemSample DescribeMemSocket(MEMSampler& sampler, unsigned socket, const MEMReadings& readings)
{
    DataLogMemSample sample;
    sample.socket = socket;
    sample.readings = &readings;
    sample.mxb = sampler.IsMXBPlatform();
    if (sample.mxb) {
        for (int row = 0; row < sampler.GetMXBRowCount(); ++row) {
            if (!sampler.IsMXBRowPresent(row))
                continue;
            // Each present buffer row contributes one temperature, read from its column 0; a
            // platform with no columns records 0.
            sample.mxbRowTemperatures.push_back(
                Temperature(sampler.GetMXBColumnCount() > 0 ? sampler.GetMXBTemperature(row, 0) : nullptr));
            const int mc = sampler.GetMXBRowMC(row);
            // The slot loop is outside the column loop, so a row's DIMMs are listed slot by slot.
            // Here the channel is the real channel number and the log bits are 0.
            for (int slot = 0; slot < sampler.GetSlotCount(); ++slot)
                for (int column = 0; column < sampler.GetMXBColumnCount(); ++column) {
                    const int channel = sampler.GetMXBColumnChannel(row, column);
                    if (Present(sampler, mc, channel, slot))
                        sample.dimms.push_back({static_cast<unsigned>(channel), static_cast<unsigned>(slot),
                                                Temperature(sampler.GetDIMMTemperature(mc, channel, slot)), 0});
                }
        }
        return sample;
    }
    // Channels are numbered across the present controllers, in the order the bandwidth records are filled.
    unsigned number = 0;
    for (int mc = 0; mc < sampler.GetMCCount(); ++mc) {
        if (!sampler.IsMCPresent(mc))
            continue;
        for (int channel = 0; channel < sampler.GetChannelCount(); ++channel, ++number)
            for (int slot = 0; slot < sampler.GetSlotCount(); ++slot) {
                if (!Present(sampler, mc, channel, slot))
                    continue;
                // Bit 0 of each of the three log bits is packed into bits 0..2: log bits 1, 0, 1
                // give 5.
                const unsigned logBits = (sampler.GetDIMMThermalLogBit(0, mc, channel, slot) & 1u) |
                                         (sampler.GetDIMMThermalLogBit(1, mc, channel, slot) & 1u) << 1 |
                                         (sampler.GetDIMMThermalLogBit(2, mc, channel, slot) & 1u) << 2;
                sample.dimms.push_back({number, static_cast<unsigned>(slot),
                                        Temperature(sampler.GetDIMMTemperature(mc, channel, slot)), logBits});
            }
    }
    return sample;
}
