#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "SimMachine.h"

namespace platform::sim {

// The model-specific registers a profile's processors start with: identification, ratios,
// power units and limits, temperatures and thermal status. Values that move with load
// (energy, performance and residency counters) are not seeded here.
struct ProcessorSeeds {
    // Platform information (0xCE).
    uint32_t maxNonTurboRatio = 25;
    uint32_t minOperatingRatio = 10;
    bool nonProductionPart = false;
    // Turbo ratio limits: 0x1AD ratios per group; 0x1AE active cores per group and 0x1AF
    // exist only where they are not all zero.
    std::array<uint8_t, 8> turboRatios{};
    std::array<uint8_t, 8> turboGroupCores{};
    uint64_t turboRatioLimit2 = 0;
    // RAPL units (0x606): 1/8 W, 1/16384 J, 1/1024 s.
    uint64_t raplUnits = 0x000A0E03;
    uint32_t tdpWatts = 0;  // power info 0x614
    uint32_t minPowerWatts = 0;
    uint32_t maxPowerWatts = 0;
    uint32_t pl1Watts = 0;  // package power limit 0x610
    uint32_t pl2Watts = 0;
    uint32_t dramPowerWatts = 0;  // DRAM power info 0x61C; 0: the part has none
    // Temperature target (0x1A2).
    uint32_t tjMax = 100;
    uint32_t tccOffset = 0;
    uint32_t tControl = 0;
    // Distance to TjMax of socket 0's hottest core; each further socket runs 3 degrees cooler.
    uint32_t packageDts = 50;
    // Status and log bits (15:0) of each socket's package thermal status (0x1B1) at start.
    std::vector<uint32_t> packageThermalFlags;
    uint32_t platformId = 0;       // 0x17 bits 52:50
    uint32_t microcode = 0;        // 0x8B bits 63:32
    bool hasPpin = false;          // 0x4F
    uint16_t coreVoltage = 0x1A00;  // 0x198 bits 47:32, volts * 8192, for core 0
    // Uncore ratio limit 0x620 and current ratio 0x621; 0: the part has neither.
    uint32_t uncoreMinRatio = 0;
    uint32_t uncoreMaxRatio = 0;
    uint32_t uncoreRatio = 0;
    // Bus numbers (0x300), one value per socket; empty: the part has none.
    std::vector<uint64_t> busNumbers;
};

void SeedProcessorRegisters(SimMachine& machine, const ProcessorSeeds& seeds);

// Thermal-status log bits: odd bits 1 to 15, the only writable ones, so writing 0 clears
// them; the status bits are the hardware's and ignore writes.
inline constexpr uint64_t kThermalLogBits = 0xAAAA;

}  // namespace platform::sim
