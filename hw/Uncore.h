#pragma once
#include <cstdint>

#include "IMSR.h"

class CPU;

// One socket's uncore PCI devices and the platform controller hub: the base of the
// memory-mapped configuration window this socket sees, the capability registers, the
// hub's identity and its thermal sensor.
class Uncore {
public:
    Uncore(int socket, CPU* cpu, IMSR* msr);
    Uncore(const Uncore&) = delete;
    Uncore& operator=(const Uncore&) = delete;

    // CAPID0 to CAPID6; any other n is 0 without a read.
    uint32_t ReadCAPID(int n);
    uint32_t GetPCHDeviceId();
    uint32_t GetPCHVendorDevice();  // the vendor id
    uint32_t GetPCHStepping();
    uint32_t ReadPCHThermalBAR();
    bool IsPCHThermalEnabled();
    bool IsPCHThermalReadable();
    // Degrees C; 0 when the thermal device cannot be read.
    double ReadPCHTemperature();
    double ReadPCHCriticalTrip();
    // Raw 9-bit thresholds; 0 when the thermal device cannot be read.
    double ReadPCHAlertHigh();
    double ReadPCHAlertLow();

    // Physical base of the configuration window, in full 64 bits; the memory-controller
    // model reads it directly.
    uint64_t m_mmcfgBase = 0;

private:
    uint64_t ComputeMMCFGBase();
    uint32_t ReadConfig(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset);
    uint32_t ReadWindow(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset);
    uint32_t ReadThermalRegister(uint32_t offset);
    bool ThermalBarSet() const;
    uint32_t Generation() const;

    CPU* m_cpu = nullptr;
    IMSR* m_msr = nullptr;
    int m_socket = 0;
    uint32_t m_pchThermalBarLow = 0;
    uint32_t m_pchThermalBarHigh = 0;
};
