/*
 * Fills one socket's SocketReadings from the System's samplers: MakeSocketReadings sizes the
 * record once, then each pass runs the processor and memory halves on it; graphics has a separate
 * record of its own.
 */
#include "SocketSampling.h"

#include "System.h"

std::unique_ptr<SocketReadings> MakeSocketReadings(const System& system, unsigned socket)
{
    auto r = std::make_unique<SocketReadings>();
    // Thread entries come from the topology's thread count for this socket.
    r->cpu.AddThreads(static_cast<int>(system.GetTopology()->GetThreadCount(static_cast<int>(socket), -1)));
    const MEMSampler& mem = *system.GetMEMSampler(socket);
    int presentControllers = 0;
    // Only present controllers count, matching the channels SampleBandwidth walks.
    for (int mc = 0; mc < mem.GetMCCount(); ++mc)
        presentControllers += mem.IsMCPresent(mc) ? 1 : 0;
    r->mem.AddChannels(presentControllers * mem.GetChannelCount());
    return r;
}

void SampleSocketProcessor(System& system, unsigned socket, SocketReadings& r)
{
    CPUSampler& sampler = *system.GetCPUSampler(socket);
    sampler.SampleSocket(r.cpu);
    r.uncoreFrequency = sampler.GetUncoreFrequency();
    CPU& cpu = *sampler.GetCPU();
    cpu.ReadPackageThermalStatus();
    PackageThermalFlags& t = r.thermal;
    t.statusBit12 = cpu.GetPackageStatusBit12();
    t.logBit13 = cpu.GetPackageLogBit13();
    // Example: with only PROCHOT and bit 12 set, the bits pack to 2 | 8 = 10.
    t.status = cpu.IsPackageThermalStatus() | cpu.IsPackagePROCHOT() << 1 | cpu.IsPackageCritical() << 2 |
               t.statusBit12 << 3;
    t.log = cpu.IsPackageThermalLog() | cpu.IsPackagePROCHOTLog() << 1 | cpu.IsPackageCriticalLog() << 2 |
            t.logBit13 << 3;
    t.margin = SystemHolder::FixedPointToDouble(cpu.ReadThermalMargin());
}

void SampleSocketMemory(System& system, unsigned socket, SocketReadings& r, bool bandwidth)
{
    MEMSampler& sampler = *system.GetMEMSampler(socket);
    sampler.SampleDRAMPower(r.mem.dramPower);
    sampler.SampleDIMMTemperatures(r.mem.mcAverageTemperature);
    // Buffer temperatures are read only on the buffered platform, and bandwidth only when asked.
    if (sampler.IsMXBPlatform())
        sampler.SampleMXBTemperatures();
    if (bandwidth)
        sampler.SampleBandwidth(r.mem);
}

bool SampleGraphics(System& system, GraphicsReadings& r)
{
    GFXSampler* gfx = system.GetGFXSampler();
    // Without a graphics sampler this returns false and leaves the record untouched.
    if (!gfx)
        return false;
    r.frequencyMHz = gfx->ReadFrequency();
    r.temperature = gfx->ReadTemperature();
    r.power = gfx->SamplePower(r.energy);
    r.voltage = gfx->ReadVoltage();
    return true;
}
