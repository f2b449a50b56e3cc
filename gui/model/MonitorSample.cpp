/*
 * Reads one Monitor tick from the hardware into records that persist across ticks.
 * MakeMonitorRecords sizes them once from the layout, and SampleMonitor then fills them in each
 * time: processor halves first, memory halves with DIMM details next, then graphics and the
 * chipset temperature.
 */
#include "MonitorSample.h"

#include <algorithm>

#include "hw/System.h"

MonitorRecords MakeMonitorRecords(const MonitorLayout& layout)
{
    MonitorRecords records;
    records.sockets.resize(layout.sockets.size());
    for (size_t s = 0; s < layout.sockets.size(); ++s) {
        const auto& socket = layout.sockets[s];
        MonitorSocketRecord& r = records.sockets[s];
        r.readings.cpu.AddThreads(static_cast<int>(socket.threadCount));
        // One entry per channel of each present controller, in the same order as
        // MonitorDimmSlot::channelIndex.
        r.readings.mem.AddChannels(socket.presentMcCount * socket.channelCount);
        r.dimms.resize(socket.dimms.size());
        r.mxbRows.resize(socket.mxbRows.size());
    }
    return records;
}

namespace {

void SampleDimms(System& system, unsigned s, const MonitorSocketLayout& layout, MonitorSocketRecord& r)
{
    MEMSampler& sampler = *system.GetMEMSampler(s);
    // Both sizes bound the loop, so a layout and a record of different lengths cannot index past
    // either vector.
    for (size_t n = 0; n < layout.dimms.size() && n < r.dimms.size(); ++n) {
        const MonitorDimmSlot& d = layout.dimms[n];
        MonitorDimmRecord& dimm = r.dimms[n];
        dimm.temperature = sampler.GetDIMMTemperature(d.mc, d.channel, d.slot)->value;
        dimm.threshold = sampler.GetDIMMThreshold(1, d.mc, d.channel, d.slot);
        // The three log bits are packed as bit 0, 1 and 2; for example, lo and hi set gives 0b101
        // = 5.
        dimm.logBits = sampler.GetDIMMThermalLogBit(0, d.mc, d.channel, d.slot) |
                       (sampler.GetDIMMThermalLogBit(1, d.mc, d.channel, d.slot) << 1) |
                       (sampler.GetDIMMThermalLogBit(2, d.mc, d.channel, d.slot) << 2);
    }
    for (size_t p = 0; p < layout.mxbRows.size() && p < r.mxbRows.size(); ++p) {
        const MonitorMxbRow& row = layout.mxbRows[p];
        MonitorMxbRecord& mxb = r.mxbRows[p];
        mxb.temperature = sampler.GetMXBTemperature(row.row, 0)->value;
        // The list is rebuilt on each tick, so it always holds exactly the present DIMMs of that
        // MXB row, in slot-major order.
        mxb.dimmTemperatures.clear();
        for (const auto& d : row.dimms)
            mxb.dimmTemperatures.push_back(sampler.GetDIMMTemperature(d.mc, d.channel, d.slot)->value);
    }
}

}  // namespace

void SampleMonitor(System& system, const MonitorLayout& layout, MonitorRecords& records)
{
    // The smallest of the layout, record and system socket counts bounds both passes.
    const auto sockets = static_cast<unsigned>(
        std::min({layout.sockets.size(), records.sockets.size(), static_cast<size_t>(system.GetSocketCount())}));
    for (unsigned s = 0; s < sockets; ++s)
        SampleSocketProcessor(system, s, records.sockets[s].readings);
    for (unsigned s = 0; s < sockets; ++s) {
        SampleSocketMemory(system, s, records.sockets[s].readings, true);
        SampleDimms(system, s, layout.sockets[s], records.sockets[s]);
    }
    // The record stays from tick to tick: it holds the previous sample of the energy counter.
    if (layout.graphicsSocket >= 0) {
        if (!records.gfx)
            records.gfx.emplace();
        // A failed sample drops the record, so the next tick starts with a fresh one and has no
        // stale previous counter.
        if (!SampleGraphics(system, *records.gfx))
            records.gfx.reset();
    } else {
        records.gfx.reset();
    }
    // The chipset temperature is read through socket 0's uncore, so without sockets it keeps its
    // last value.
    if (system.GetSocketCount() > 0)
        records.pchTemperature = system.GetUncore(0)->ReadPCHTemperature();
}
