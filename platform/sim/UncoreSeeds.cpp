/*
 * Fills a simulated machine's PCI configuration space and physical memory with the uncore and
 * platform-controller-hub devices that an UncoreSeeds record describes. It sets the configuration
 * window first, then for each socket adds the window-base function, the routing-rule function when
 * asked, and the capability function, and finally the bus-0 hub functions with a 4 KiB thermal
 * register block. A function that already exists is kept and only gets its dwords overwritten.
 */
#include "UncoreSeeds.h"

namespace platform::sim {

namespace {

// Dword 0 carries the device id in the high half and the simulated vendor in the low half: 0xD005
// gives 0xD0057A51.
void AddFunction(SimMachine& machine, uint32_t bus, uint32_t device, uint32_t function, uint32_t deviceId)
{
    if (!machine.HasPciFunction(bus, device, function))
        machine.AddPciFunction(bus, device, function, (deviceId << 16) | kSimPciVendor);
}

}  // namespace

void SeedUncore(SimMachine& machine, const UncoreSeeds& s)
{
    machine.SetConfigWindow(s.windowBase, s.windowBuses);
    for (const SocketBuses& buses : s.sockets) {
        // With the default base 0x80000000 the base register reads 0x80000001; any bits of
        // windowBase above 31 are dropped by the mask.
        AddFunction(machine, buses.stack0, 5, 0, 0xD005);
        // Base register: the window base (bits 31:26) with its enable bit.
        machine.SetPciDword(buses.stack0, 5, 0, s.baseRegisterOffset,
                            static_cast<uint32_t>(s.windowBase & 0xFC000000u) | 1u);
        if (s.hasWindowRule) {
            AddFunction(machine, buses.stack1, 29, 1, 0xD1D1);
            // Size code in bits above bit 0, bit 0 set: the default size code 1 gives 0x3.
            machine.SetPciDword(buses.stack1, 29, 1, 0xC0, (s.ruleSizeCode << 1) | 1u);
            machine.SetPciDword(buses.stack1, 29, 1, 0xEC, s.ruleTargets);
        }
        const uint32_t capabilityBus = s.capabilitiesOnStack1 ? buses.stack1 : buses.stack0;
        AddFunction(machine, capabilityBus, 30, 3, 0xD1E3);
        // capid[0] lands at 0x84 and capid[6] at 0x9C.
        for (uint32_t n = 0; n < s.capid.size(); ++n)
            machine.SetPciDword(capabilityBus, 30, 3, 0x84 + 4 * n, s.capid[n]);
    }

    AddFunction(machine, 0, 31, 0, s.pchDeviceId);
    AddFunction(machine, 0, 23, 0, 0xEC17);
    machine.SetPciDword(0, 23, 0, 0x08, 0x01060100u | s.pchStepping);  // class code, revision
    AddFunction(machine, 0, 20, 2, 0xEC14);
    // 0x0006 sets the memory-space and bus-master bits of the PCI command register.
    machine.SetPciDword(0, 20, 2, 0x04, s.pchThermalEnabled ? 0x0006u : 0x0000u);
    // The default base 0xFE400000 reads 0xFE400004 here and 0 in the upper dword at 0x14.
    machine.SetPciDword(0, 20, 2, 0x10, static_cast<uint32_t>(s.pchThermalBar) | 0x4u);  // 64-bit memory BAR
    machine.SetPciDword(0, 20, 2, 0x14, static_cast<uint32_t>(s.pchThermalBar >> 32));
    // Bytes not set below stay zero.
    machine.AddRegisterBlock(s.pchThermalBar, 0x1000);
    machine.SetBlockValue(s.pchThermalBar + 0x00, 4, s.pchTemperatureRaw);
    machine.SetBlockValue(s.pchThermalBar + 0x10, 4, s.pchCriticalTripRaw);
    machine.SetBlockValue(s.pchThermalBar + 0x14, 4, s.pchAlertHighRaw);
    machine.SetBlockValue(s.pchThermalBar + 0x18, 4, s.pchAlertLowRaw);
}

}  // namespace platform::sim
