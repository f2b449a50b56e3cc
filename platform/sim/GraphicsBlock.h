#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "SimMachine.h"
#include "../RegisterAddresses.h"

namespace platform::sim {

struct GraphicsSeeds {
    // Register block base (PCI {0, 0, 0} offset 0x48, bit 0 the enable bit).
    uint64_t blockBase = 0xFED10000;
    bool blockEnabled = true;
    // Graphics power with no load and at full load; counted in the unit of MSR 0x606.
    double idleWatts = 0.5;
    double fullWatts = 15;
    // Frequency in 16.666 MHz steps (register bits 16:8) and voltage in 1/256 V steps
    // (bits 7:0), from no load to full load.
    uint32_t idleFrequencySteps = 18;
    uint32_t fullFrequencySteps = 66;
    uint32_t idleVoltageSteps = 0x9A;
    uint32_t fullVoltageSteps = 0xF0;
    // Temperature: ambient plus load x rise, with a first-order lag.
    double ambientCelsius = 38;
    double riseCelsius = 40;
    double timeConstantSeconds = 2;
};

// Integrated graphics: a load level (0 to 1) drives the graphics energy counter (MSR 0x641,
// 32 bits, wraps), the frequency and voltage register (block offset 0x5948) and the
// temperature register (block offset 0x5980).
class GraphicsBlock {
public:
    static constexpr const char* kAttachmentKey = "graphics";
    static constexpr uint32_t kMsrEnergy = msr::kPP1Energy;
    static constexpr uint32_t kBlockSize = 0x8000;
    static constexpr uint32_t kFrequencyOffset = gfxregs::kFrequencyOffset;
    static constexpr uint32_t kTemperatureOffset = gfxregs::kTemperatureOffset;

    static std::shared_ptr<GraphicsBlock> Install(SimMachine& machine, const GraphicsSeeds& seeds);
    static std::shared_ptr<GraphicsBlock> Of(const SimMachine& machine);

    GraphicsBlock(const GraphicsSeeds& seeds, double energyUnitsPerJoule);

    void SetLoad(double load);  // clamped to 0..1
    double Load() const;
    uint32_t FrequencyRegister() const;  // bits 16:8 frequency steps, bits 7:0 voltage steps
    uint32_t Temperature() const;         // degrees C, as the register shows it
    uint32_t Energy() const;

private:
    uint32_t ReadDword(uint32_t offset) const;
    void Advance(uint64_t elapsedUs);

    GraphicsSeeds m_seeds;
    double m_unitsPerJoule = 1;
    mutable std::mutex m_mutex;
    double m_load = 0;
    double m_celsius = 0;
    uint64_t m_energy = 0;
    double m_pendingEnergy = 0;
};

// The profile with the graphics block installed after its own seed.
MachineProfile WithGraphicsBlock(MachineProfile profile, GraphicsSeeds seeds);

}  // namespace platform::sim
