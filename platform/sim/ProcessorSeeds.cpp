/*
 * Writes the static model-specific registers a profile starts with, taking every value from one
 * ProcessorSeeds. Registers that are the same on every processor of their scope are defined once
 * with their value and writable-bit mask; a per-processor loop then stores the values that differ
 * between sockets and cores. Optional registers are defined only when their seed field is non-zero
 * or non-empty.
 */
#include "ProcessorSeeds.h"
#include "../RegisterAddresses.h"

namespace platform::sim {

namespace {

constexpr uint64_t kReadOnly = 0;

// No masking: the caller keeps the value within the field's width, or it spills into the bits
// above.
uint64_t Field(uint64_t value, int low)
{
    return value << low;
}

// Scales watts by the power-unit exponent in the low nibble of the RAPL unit register and keeps
// the 15-bit field. With the default 0x000A0E03 the exponent is 3, so 205 W becomes 205 * 8 =
// 1640.
uint64_t PowerField(uint32_t watts, uint64_t raplUnits)
{
    return (static_cast<uint64_t>(watts) << (raplUnits & 0xF)) & 0x7FFF;
}

// Packs little-endian: bytes[0] lands in bits 7:0 and bytes[7] in bits 63:56.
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

    machine.DefineMsr(msr::kPlatformInfo, RegisterScope::Package,
                      Field(s.minOperatingRatio, 48) | Field(s.minOperatingRatio, 40) | (0x7ull << 28) |
                          Field(s.nonProductionPart ? 1 : 0, 27) | Field(s.maxNonTurboRatio, 8),
                      kReadOnly);
    machine.DefineMsr(msr::kTurboRatioLimit, RegisterScope::Package, BytesOf(s.turboRatios));
    // An all-zero group-core array leaves 0x1AE undefined.
    if (BytesOf(s.turboGroupCores))
        machine.DefineMsr(msr::kTurboRatioLimit1, RegisterScope::Package, BytesOf(s.turboGroupCores));
    if (s.turboRatioLimit2)
        machine.DefineMsr(msr::kTurboRatioLimit2, RegisterScope::Package, s.turboRatioLimit2);

    machine.DefineMsr(msr::kRaplUnit, RegisterScope::Package, s.raplUnits, kReadOnly);
    // Power limits enabled and clamped; PL1 over 1 s, PL2 over 2^3 time units; unlocked.
    machine.DefineMsr(msr::kPackagePowerLimit, RegisterScope::Package,
                      Field(PowerField(s.pl2Watts, s.raplUnits), 32) | Field(0x3, 47) | Field(3, 49) |
                          PowerField(s.pl1Watts, s.raplUnits) | Field(0x3, 15) | Field(10, 17));
    machine.DefineMsr(msr::kPowerInfo, RegisterScope::Package,
                      Field(0x28, 48) | Field(PowerField(s.maxPowerWatts, s.raplUnits), 32) |
                          Field(PowerField(s.minPowerWatts, s.raplUnits), 16) | PowerField(s.tdpWatts, s.raplUnits),
                      kReadOnly);
    if (s.dramPowerWatts)
        machine.DefineMsr(msr::kDramPowerInfo, RegisterScope::Package, PowerField(s.dramPowerWatts, s.raplUnits), kReadOnly);

    // The last argument is the writable mask, so only the TCC offset bits 29:24 take writes.
    machine.DefineMsr(msr::kTemperatureTarget, RegisterScope::Package,
                      Field(s.tccOffset, 24) | Field(s.tjMax, 16) | Field(s.tControl, 8), 0x3Full << 24);
    machine.DefineMsr(msr::kPlatformId, RegisterScope::Package, Field(s.platformId, 50), kReadOnly);
    machine.DefineMsr(msr::kMicrocode, RegisterScope::Thread, Field(s.microcode, 32), kReadOnly);
    machine.DefineMsr(msr::kMiscEnable, RegisterScope::Package, 0x850089);  // turbo enabled (bit 38 clear)
    machine.DefineMsr(msr::kPerfStatus, RegisterScope::Core, 0, kReadOnly);
    // Starts each thread's requested ratio at the maximum non-turbo ratio, in bits 15:8.
    machine.DefineMsr(msr::kPerfCtl, RegisterScope::Thread, Field(s.maxNonTurboRatio, 8));
    // A zero maximum uncore ratio leaves both 0x620 and 0x621 undefined; 0x620 holds the minimum
    // in bits 15:8 and the maximum in the low bits.
    if (s.uncoreMaxRatio) {
        machine.DefineMsr(msr::kUncoreRatioLimit, RegisterScope::Package, Field(s.uncoreMinRatio, 8) | s.uncoreMaxRatio);
        machine.DefineMsr(msr::kUncorePerfStatus, RegisterScope::Package, s.uncoreRatio, kReadOnly);
    }
    // Bus-number and PPIN registers start at 0 here; the loop below stores each socket's value.
    if (!s.busNumbers.empty())
        machine.DefineMsr(msr::kBusNumber, RegisterScope::Package, 0, kReadOnly);
    if (s.hasPpin)
        machine.DefineMsr(msr::kPpin, RegisterScope::Package, 0, kReadOnly);
    // Status bits are the hardware's; software clears log bits by writing 0.
    machine.DefineMsr(msr::kPackageThermStatus, RegisterScope::Package, 0, kThermalLogBits);
    machine.DefineMsr(msr::kThermStatus, RegisterScope::Core, 0, kThermalLogBits);
    machine.DefineMsr(msr::kThermMargin, RegisterScope::Package, 0, kReadOnly);

    // Per socket and per core: values that tell one socket or core from another.
    for (int lp = 0; lp < machine.ProcessorCount(); ++lp) {
        const SimLogicalProcessor& me = p.processors[static_cast<size_t>(lp)];
        const auto socket = static_cast<size_t>(me.socket);
        // Each further socket reads 3 degrees further from TjMax: a seed of 50 gives 50 on socket
        // 0 and 47 on socket 1.
        const uint32_t packageDts = s.packageDts - 3 * static_cast<uint32_t>(me.socket);
        // Cores repeat a four-step pattern above the package reading, so with 50: cores 0 to 3
        // read 50 to 53 and core 4 reads 50 again. The package value is therefore the smallest
        // distance, that of its hottest core.
        const uint32_t coreDts = packageDts + static_cast<uint32_t>(me.core % 4);
        // Sockets past the end of packageThermalFlags start with no status or log bits.
        const uint32_t flags = socket < s.packageThermalFlags.size() ? s.packageThermalFlags[socket] : 0;
        // Package DTS goes in bits 22:16 and the seeded flags in bits 15:0.
        machine.SetMsr(lp, msr::kPackageThermStatus, Field(packageDts, 16) | (flags & 0xFFFF));
        machine.SetMsr(lp, msr::kThermMargin, Field(packageDts, 8));
        // Valid reading, 1 degree resolution.
        machine.SetMsr(lp, msr::kThermStatus, (1ull << 31) | Field(1, 27) | Field(coreDts, 16));
        // Voltage in bits 47:32 rises 0x20 per step of the same four-core pattern: 0x1A00 for core
        // 0, 0x1A40 for core 2. The current ratio in bits 15:8 is the maximum non-turbo ratio.
        machine.SetMsr(lp, msr::kPerfStatus,
                       Field(static_cast<uint64_t>(s.coreVoltage + 0x20 * (me.core % 4)), 32) |
                           Field(s.maxNonTurboRatio, 8));
        // at() throws std::out_of_range when busNumbers has fewer entries than the machine has
        // sockets.
        if (!s.busNumbers.empty())
            machine.SetMsr(lp, msr::kBusNumber, s.busNumbers.at(socket));
        // Sockets differ only in the bits from 32 up, so each socket's PPIN is distinct.
        if (s.hasPpin)
            machine.SetMsr(lp, msr::kPpin, 0x5C1A000000000000ull | (static_cast<uint64_t>(socket) << 32) | 0x0417A3E9u);
    }
}

}  // namespace platform::sim
