#include "ProcessorSeeds.h"

namespace platform::sim {

namespace {

constexpr uint64_t kReadOnly = 0;

uint64_t Field(uint64_t value, int low)
{
    return value << low;
}

uint64_t PowerField(uint32_t watts, uint64_t raplUnits)
{
    return (static_cast<uint64_t>(watts) << (raplUnits & 0xF)) & 0x7FFF;
}

uint64_t BytesOf(const std::array<uint8_t, 8>& bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(bytes[static_cast<size_t>(i)]) << (8 * i);
    return v;
}

}  // namespace

void SeedProcessorRegisters(SimMachine& machine, const ProcessorSeeds& s)
{
    const MachineProfile& p = machine.Profile();

    machine.DefineMsr(0xCE, RegisterScope::Package,
                      Field(s.minOperatingRatio, 48) | Field(s.minOperatingRatio, 40) | (0x7ull << 28) |
                          Field(s.nonProductionPart ? 1 : 0, 27) | Field(s.maxNonTurboRatio, 8),
                      kReadOnly);
    machine.DefineMsr(0x1AD, RegisterScope::Package, BytesOf(s.turboRatios));
    if (BytesOf(s.turboGroupCores))
        machine.DefineMsr(0x1AE, RegisterScope::Package, BytesOf(s.turboGroupCores));
    if (s.turboRatioLimit2)
        machine.DefineMsr(0x1AF, RegisterScope::Package, s.turboRatioLimit2);

    machine.DefineMsr(0x606, RegisterScope::Package, s.raplUnits, kReadOnly);
    // Power limits enabled and clamped; PL1 over 1 s, PL2 over 2^3 time units; unlocked.
    machine.DefineMsr(0x610, RegisterScope::Package,
                      Field(PowerField(s.pl2Watts, s.raplUnits), 32) | Field(0x3, 47) | Field(3, 49) |
                          PowerField(s.pl1Watts, s.raplUnits) | Field(0x3, 15) | Field(10, 17));
    machine.DefineMsr(0x614, RegisterScope::Package,
                      Field(0x28, 48) | Field(PowerField(s.maxPowerWatts, s.raplUnits), 32) |
                          Field(PowerField(s.minPowerWatts, s.raplUnits), 16) | PowerField(s.tdpWatts, s.raplUnits),
                      kReadOnly);
    if (s.dramPowerWatts)
        machine.DefineMsr(0x61C, RegisterScope::Package, PowerField(s.dramPowerWatts, s.raplUnits), kReadOnly);

    machine.DefineMsr(0x1A2, RegisterScope::Package,
                      Field(s.tccOffset, 24) | Field(s.tjMax, 16) | Field(s.tControl, 8), 0x3Full << 24);
    machine.DefineMsr(0x17, RegisterScope::Package, Field(s.platformId, 50), kReadOnly);
    machine.DefineMsr(0x8B, RegisterScope::Thread, Field(s.microcode, 32), kReadOnly);
    machine.DefineMsr(0x1A0, RegisterScope::Package, 0x850089);  // turbo enabled (bit 38 clear)
    machine.DefineMsr(0x198, RegisterScope::Core, 0, kReadOnly);
    machine.DefineMsr(0x199, RegisterScope::Thread, Field(s.maxNonTurboRatio, 8));
    if (s.uncoreMaxRatio) {
        machine.DefineMsr(0x620, RegisterScope::Package, Field(s.uncoreMinRatio, 8) | s.uncoreMaxRatio);
        machine.DefineMsr(0x621, RegisterScope::Package, s.uncoreRatio, kReadOnly);
    }
    if (!s.busNumbers.empty())
        machine.DefineMsr(0x300, RegisterScope::Package, 0, kReadOnly);
    if (s.hasPpin)
        machine.DefineMsr(0x4F, RegisterScope::Package, 0, kReadOnly);
    // Status bits are the hardware's; software clears log bits by writing 0.
    machine.DefineMsr(0x1B1, RegisterScope::Package, 0, kThermalLogBits);
    machine.DefineMsr(0x19C, RegisterScope::Core, 0, kThermalLogBits);
    machine.DefineMsr(0x1A1, RegisterScope::Package, 0, kReadOnly);

    // Per socket and per core: values that tell one socket or core from another.
    for (int lp = 0; lp < machine.ProcessorCount(); ++lp) {
        const SimLogicalProcessor& me = p.processors[static_cast<size_t>(lp)];
        const auto socket = static_cast<size_t>(me.socket);
        const uint32_t packageDts = s.packageDts - 3 * static_cast<uint32_t>(me.socket);
        const uint32_t coreDts = packageDts + static_cast<uint32_t>(me.core % 4);
        const uint32_t flags = socket < s.packageThermalFlags.size() ? s.packageThermalFlags[socket] : 0;
        machine.SetMsr(lp, 0x1B1, Field(packageDts, 16) | (flags & 0xFFFF));
        machine.SetMsr(lp, 0x1A1, Field(packageDts, 8));
        // Valid reading, 1 degree resolution.
        machine.SetMsr(lp, 0x19C, (1ull << 31) | Field(1, 27) | Field(coreDts, 16));
        machine.SetMsr(lp, 0x198,
                       Field(static_cast<uint64_t>(s.coreVoltage + 0x20 * (me.core % 4)), 32) |
                           Field(s.maxNonTurboRatio, 8));
        if (!s.busNumbers.empty())
            machine.SetMsr(lp, 0x300, s.busNumbers.at(socket));
        if (s.hasPpin)
            machine.SetMsr(lp, 0x4F, 0x5C1A000000000000ull | (static_cast<uint64_t>(socket) << 32) | 0x0417A3E9u);
    }
}

}  // namespace platform::sim
