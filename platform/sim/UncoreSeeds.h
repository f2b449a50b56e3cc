#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "SimMachine.h"

namespace platform::sim {

// Vendor id of the simulated PCI functions.
inline constexpr uint32_t kSimPciVendor = 0x7A51;

// The buses one socket's uncore devices sit on.
struct SocketBuses {
    uint32_t stack0 = 0;  // window-base register (device 5 function 0)
    uint32_t stack1 = 0;  // window routing rule (device 29 function 1)
};

// The configuration window, the uncore capability registers and the platform controller
// hub with its thermal sensor.
struct UncoreSeeds {
    uint64_t windowBase = 0x80000000;
    uint32_t windowBuses = 256;
    uint32_t baseRegisterOffset = 0x90;  // of device 5 function 0
    bool hasWindowRule = false;          // routing rule and target list on device 29 function 1
    uint32_t ruleSizeCode = 1;
    uint32_t ruleTargets = 0x00000008;   // entry 0 marked: the window stays at its base
    bool capabilitiesOnStack1 = false;   // device 30 function 3, else on stack 0
    std::array<uint32_t, 7> capid{};
    std::vector<SocketBuses> sockets;    // one per socket
    // Platform controller hub on bus 0.
    uint32_t pchDeviceId = 0xEC1F;
    uint32_t pchStepping = 0x09;
    uint64_t pchThermalBar = 0xFE400000;
    bool pchThermalEnabled = true;
    uint32_t pchTemperatureRaw = 0xBE;  // 45.0 C
    uint32_t pchCriticalTripRaw = 0x14A;  // 115.0 C
    uint32_t pchAlertHighRaw = 0x136;
    uint32_t pchAlertLowRaw = 0x064;
};

void SeedUncore(SimMachine& machine, const UncoreSeeds& seeds);

}  // namespace platform::sim
