/*
 * Reads one socket's uncore registers and those of the platform controller hub through the driver
 * client. The constructor computes the configuration-window base and reads the hub thermal
 * device's base-register pair once. Later reads use the driver's configuration-space request
 * (ReadConfig), physical reads inside that window (ReadWindow) or reads at the thermal base
 * (ReadThermalRegister). Both window paths return 0 without a read when their base is zero, and
 * the thermal accessors return 0 unless IsPCHThermalReadable passes.
 */
#include "Uncore.h"

#include "CPU.h"

namespace {

// Bus, device and function 0 of the hub's devices.
constexpr uint32_t kPchBus = 0;
constexpr uint32_t kPchThermalDevice = 20;
constexpr uint32_t kPchThermalFunction = 2;
constexpr uint32_t kTemperatureField = 0x1FF;

}  // namespace

Uncore::Uncore(int socket, CPU* cpu, IMSR* msr) : m_cpu(cpu), m_msr(msr), m_socket(socket)
{
    m_mmcfgBase = ComputeMMCFGBase();
    m_pchThermalBarLow = ReadPCHThermalBAR();
    // The high half of the thermal base is at offset 0x14; the low half at 0x10 is masked to 4 KB
    // alignment.
    m_pchThermalBarHigh = ReadConfig(kPchBus, kPchThermalDevice, kPchThermalFunction, 0x14);
}

uint32_t Uncore::Generation() const
{
    // Drops the low four bits of the signature, so signatures differing only there compare equal.
    return m_cpu->m_signature & ~0xFu;
}

uint32_t Uncore::ReadConfig(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset)
{
    uint32_t value = 0;
    // The value starts at 0 and the call's status is ignored.
    m_msr->ReadPCIConfig(m_socket, {bus, device, function, offset}, value);
    return value;
}

uint32_t Uncore::ReadWindow(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset)
{
    // Without a base the window's offsets would be physical addresses near 0.
    if (m_mmcfgBase == 0)
        return 0;
    uint64_t buffer = 0;
    m_msr->ReadMMCFG(LowHigh::Of(m_mmcfgBase), bus, device, function, offset, 4, buffer);
    // Only the low 32 bits of the 64-bit buffer are returned.
    return static_cast<uint32_t>(buffer);
}

uint64_t Uncore::ComputeMMCFGBase()
{
    const uint32_t g = Generation();
    // "Bus 0" and "bus 1" of the processor are its bus-number elements 0 and 1.
    const auto bus0 = static_cast<uint32_t>(m_cpu->m_busNumber[0]);
    const auto bus1 = static_cast<uint32_t>(m_cpu->m_busNumber[1]);
    const uint32_t baseOffset = (g == 0x406F0 || g == 0x50650 || g == 0x406E0) ? 0x90 : 0x84;
    // The mask keeps bits 26–31, so the base is 64 MB aligned.
    uint64_t base = ReadConfig(bus0, 5, 0, baseOffset) & 0xFC000000u;

    const uint32_t sizeCode = (ReadConfig(bus1, 29, 1, 0xC0) >> 1) & 0x7;
    // Size code 0 maps to 8, 1 to 4, 2 to 2 and anything else to 1.
    const uint32_t factor = sizeCode == 0 ? 8 : sizeCode == 1 ? 4 : sizeCode == 2 ? 2 : 1;
    if (g == 0x50650 && factor != 1) {
        // With factor 2, n is 4. If entry 5 is the first marked, k is 5, k/n is 1 and the base
        // moves up by 1 << 28.
        const uint32_t n = 8 / factor;
        const uint32_t targets = ReadConfig(bus1, 29, 1, 0xEC);
        uint32_t k = targets >> 28;  // no entry marked: the top entry's value
        for (uint32_t m = 0; m < 8; ++m) {
            if ((targets >> (4 * m)) & 0x8) {
                k = m;
                break;
            }
        }
        // Computed in 64 bits: the window may move past 4 GB.
        base += static_cast<uint64_t>(k / n) << 28;
    }
    return base;
}

uint32_t Uncore::ReadCAPID(int n)
{
    if (n < 0 || n > 6)
        return 0;
    const int busIndex = Generation() == 0x50650 ? 1 : 0;
    // CAPIDn sits at 0x84 + 4n, so n = 2 reads offset 0x8C.
    return ReadWindow(static_cast<uint32_t>(m_cpu->m_busNumber[busIndex]), 30, 3, 0x84 + 4 * static_cast<uint32_t>(n));
}

uint32_t Uncore::GetPCHDeviceId()
{
    // The device id is the upper 16 bits of dword 0, and the vendor id below is the lower 16 bits.
    return ReadWindow(kPchBus, 31, 0, 0) >> 16;
}

uint32_t Uncore::GetPCHVendorDevice()
{
    return ReadWindow(kPchBus, 31, 0, 0) & 0xFFFF;
}

uint32_t Uncore::GetPCHStepping()
{
    return ReadWindow(kPchBus, 23, 0, 8) & 0xFF;
}

uint32_t Uncore::ReadPCHThermalBAR()
{
    return ReadConfig(kPchBus, kPchThermalDevice, kPchThermalFunction, 0x10) & 0xFFFFF000u;
}

bool Uncore::IsPCHThermalEnabled()
{
    return (ReadConfig(kPchBus, kPchThermalDevice, kPchThermalFunction, 4) & 0x2) != 0;
}

bool Uncore::IsPCHThermalReadable()
{
    // Short-circuit order means the stepping is read only when the device is enabled. All-ones
    // halves and an all-zero base both count as unreadable.
    return IsPCHThermalEnabled() && GetPCHStepping() >= 2 && m_pchThermalBarLow != 0xFFFFF000u &&
           m_pchThermalBarHigh != 0xFFFFFFFFu && ThermalBarSet();
}

bool Uncore::ThermalBarSet() const
{
    return m_pchThermalBarLow != 0 || m_pchThermalBarHigh != 0;
}

uint32_t Uncore::ReadThermalRegister(uint32_t offset)
{
    // A base of 0 would make the sensor's offsets physical addresses near 0.
    if (!ThermalBarSet())
        return 0;
    uint64_t buffer = 0;
    m_msr->ReadMMIO({m_pchThermalBarLow, m_pchThermalBarHigh}, 0, 0, 0, offset, 4, buffer);
    return static_cast<uint32_t>(buffer) & kTemperatureField;
}

double Uncore::ReadPCHTemperature()
{
    if (!IsPCHThermalReadable())
        return 0;
    const auto t = static_cast<int>(ReadThermalRegister(0x0));
    // The field counts half-degrees offset by 50. For example, t = 155 gives 77 − 50 + 0.5 = 27.5.
    return static_cast<double>((t >> 1) - 50) + 0.5 * (t & 1);
}

double Uncore::ReadPCHCriticalTrip()
{
    if (!IsPCHThermalReadable())
        return 0;
    // The same scale applies here, so a raw value of 240 gives 70.
    return ReadThermalRegister(0x10) * 0.5 - 50;
}

double Uncore::ReadPCHAlertHigh()
{
    return IsPCHThermalReadable() ? ReadThermalRegister(0x14) : 0;
}

double Uncore::ReadPCHAlertLow()
{
    return IsPCHThermalReadable() ? ReadThermalRegister(0x18) : 0;
}
