#include "MonitorSample.h"

#include <algorithm>

#include "hw/System.h"

MonitorRecords MakeMonitorRecords(const MonitorLayout& layout)
{
    MonitorRecords records;
    records.cpu.resize(layout.sockets.size());
    records.mem.resize(layout.sockets.size());
    for (size_t s = 0; s < layout.sockets.size(); ++s) {
        const auto& socket = layout.sockets[s];
        records.cpu[s].readings.AddThreads(static_cast<int>(socket.threadCount));
        records.mem[s].readings.AddChannels(socket.mcCount * socket.channelCount);
        records.mem[s].dimms.resize(socket.dimms.size());
        records.mem[s].mxbRows.resize(socket.mxbRows.size());
    }
    return records;
}

namespace {

void SampleCpu(System& system, unsigned s, MonitorCpuRecord& r)
{
    CPUSampler& sampler = *system.GetCPUSampler(s);
    CPU& cpu = *sampler.GetCPU();
    sampler.SampleSocket(r.readings);
    r.knownServerGeneration = sampler.IsKnownServerGeneration();
    r.uncoreFrequency = sampler.GetUncoreFrequency();
    r.packageThermalStatus = cpu.ReadPackageThermalStatus();
    r.thermalMargin = SystemHolder::FixedPointToDouble(cpu.ReadThermalMargin());
}

void SampleMem(System& system, unsigned s, const MonitorSocketLayout& layout, MonitorMemRecord& r)
{
    MEMSampler& sampler = *system.GetMEMSampler(s);
    sampler.SampleDRAMPower(r.readings.dramPower);
    sampler.SampleDIMMTemperatures(r.readings.mcAverageTemperature);
    if (layout.mxb)
        sampler.SampleMXBTemperatures();
    sampler.SampleBandwidth(r.readings);

    for (size_t n = 0; n < layout.dimms.size(); ++n) {
        const MonitorDimmSlot& d = layout.dimms[n];
        MonitorDimmRecord& dimm = r.dimms[n];
        dimm.temperature = sampler.GetDIMMTemperature(d.mc, d.channel, d.slot)->value;
        dimm.threshold = sampler.GetDIMMThreshold(1, d.mc, d.channel, d.slot);
        dimm.logBits = sampler.GetDIMMThermalLogBit(0, d.mc, d.channel, d.slot) |
                       (sampler.GetDIMMThermalLogBit(1, d.mc, d.channel, d.slot) << 1) |
                       (sampler.GetDIMMThermalLogBit(2, d.mc, d.channel, d.slot) << 2);
    }
    for (size_t p = 0; p < layout.mxbRows.size(); ++p) {
        const MonitorMxbRow& row = layout.mxbRows[p];
        MonitorMxbRecord& mxb = r.mxbRows[p];
        mxb.temperature = sampler.GetMXBTemperature(row.row, 0)->value;
        mxb.dimmTemperatures.clear();
        for (const auto& d : row.dimms)
            mxb.dimmTemperatures.push_back(sampler.GetDIMMTemperature(d.mc, d.channel, d.slot)->value);
    }
}

}  // namespace

void SampleMonitor(System& system, const MonitorLayout& layout, MonitorRecords& records)
{
    const size_t sockets = std::min(layout.sockets.size(), static_cast<size_t>(system.GetSocketCount()));
    for (size_t s = 0; s < sockets && s < records.cpu.size(); ++s)
        SampleCpu(system, static_cast<unsigned>(s), records.cpu[s]);
    for (size_t s = 0; s < sockets && s < records.mem.size(); ++s)
        SampleMem(system, static_cast<unsigned>(s), layout.sockets[s], records.mem[s]);
    if (GFXSampler* gfx = system.GetGFXSampler(); gfx != nullptr && layout.graphicsSocket >= 0) {
        MonitorGfxRecord g;
        g.frequency = gfx->ReadFrequency();
        g.temperature = gfx->ReadTemperature();
        g.power = gfx->SamplePower();
        g.voltage = gfx->ReadVoltage();
        records.gfx = g;
    }
    if (system.GetSocketCount() > 0)
        records.pchTemperature = system.GetUncore(0)->ReadPCHTemperature();
}
