#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "IMSR.h"
#include "Readings.h"

class CPU;
class Uncore;

// Device, function or offset of a register the generation does not have.
inline constexpr int kNoRegister = 255;

struct DIMMInfo {
    bool present = false;
    bool probed = false;  // the presence bit was clear; the temperature decided
    int slot = 0;
    int presenceOffset = kNoRegister;
    int temperatureOffset = kNoRegister;
    int thresholdOffset = kNoRegister;
    IntReading temperature{0, 200, 0};  // degrees C, written by the memory sampler
};

struct ChannelInfo {
    int index = 0;
    int presenceDevice = kNoRegister;
    int presenceFunction = kNoRegister;
    int temperatureDevice = kNoRegister;
    int temperatureFunction = kNoRegister;
    int thresholdDevice = kNoRegister;
    int thresholdFunction = kNoRegister;
    int counterDevice = kNoRegister;
    int counterFunction = kNoRegister;
    std::array<int, 4> counterOffset{kNoRegister, kNoRegister, kNoRegister, kNoRegister};
    std::vector<DIMMInfo> dimmTable;
};

struct MCInfo {
    bool present = false;  // at least one DIMM found
    int index = 0;
    std::vector<ChannelInfo> channelTable;
};

struct MXBColumn {
    int column = 0;
    int channel = 0;   // the channel it serves
    int function = 0;  // PCI function of its temperature register
    IntReading temperature{0, 200, 0};
};

struct MXBRow {
    bool present = false;
    int index = 0;
    int mc = 0;
    int device = 0;
    std::vector<MXBColumn> columnTable;
};

// What a memory-controller generation has.
struct MEMLayout {
    bool dramEnergy = true;
    bool dimmDetail = false;
    int channelCount = 4;  // per controller
    int slotCount = 3;     // per channel
    int mcCount = 2;
    int mxbRowCount = 0;
    int mxbColumnCount = 0;
};

// The memory controllers of one socket: which DIMMs sit where, and the registers of their
// temperatures, thresholds and the channels' traffic counters. Presence, temperature,
// threshold and buffer registers are reached through the configuration window, the
// counters through PCI configuration requests. A failed read yields 0.
class MEM {
public:
    MEM(CPU* cpu, Uncore* uncore, IMSR* msr, const MEMLayout& layout);
    virtual ~MEM();
    MEM(const MEM&) = delete;
    MEM& operator=(const MEM&) = delete;

    // MSR 0x619 bits 31:0 of the socket's first logical processor, as a raw count.
    virtual double ReadDRAMEnergy();
    // Builds the tables, fills the generation's register map and finds the DIMMs; once.
    virtual void Discover();

    bool HasDRAMEnergy() const { return m_hasDRAMEnergy; }
    bool HasDIMMDetail() const { return m_hasDIMMDetail; }

    // Byte 0 of the slot's temperature register; 0 without DIMM detail or out of range.
    uint32_t ReadDIMMTemperature(int mc, int channel, int slot);
    // The whole temperature register (its thermal-log bits included), with the same guards.
    uint32_t ReadDIMMTemperatureRegister(int mc, int channel, int slot);
    // Writes ones to bits 28:24 (clearing the logs) and 7:0 of the temperature register.
    void SetupDIMMThermal(int mc, int channel, int slot);
    // Kind 0, 1, 2: low, middle, high threshold byte; 0 for other kinds or where none.
    uint32_t ReadDIMMThreshold(int kind, int mc, int channel, int slot);
    uint32_t ReadMXBTemperature(int row, int column);
    // Counter n (0-3) of the channel, 64 bits; 0 where there is none, all ones for n > 3.
    uint64_t ReadChannelCounter(int mc, int channel, int n);
    // As above; false when a read of the driver failed.
    bool ReadChannelCounter(int mc, int channel, int n, uint64_t& value);
    // Sets the channel's counters to DRAM read and write transfers and Xelmar read and
    // write requests, and restarts them from 0.
    void ProgramChannelCounters(int mc, int channel);

    // Counts and tables, read by the memory sampler.
    int m_channelCount = 0;
    int m_slotCount = 0;
    int m_dimmCount = 0;
    int m_mcCount = 0;
    int m_mxbRowCount = 0;
    int m_mxbColumnCount = 0;
    std::vector<MCInfo> m_mcTable;
    std::vector<MXBRow> m_mxbTable;

protected:
    uint32_t Generation() const;

    IMSR* m_msr = nullptr;
    CPU* m_cpu = nullptr;
    Uncore* m_uncore = nullptr;
    bool m_hasDRAMEnergy = false;
    bool m_hasDIMMDetail = false;

private:
    void BuildTables();
    void FillRegisterMap();
    void FindDIMMs();
    void BuildMXBGrid();
    bool InRange(int mc, int channel, int slot) const;
    bool ChannelInRange(int mc, int channel) const;
    uint32_t Bus(int element) const;
    uint32_t DetailBus() const;  // temperature, threshold and counter registers
    // A register reached through the configuration window.
    struct WindowRegister {
        uint32_t bus;
        int device;
        int function;
        int offset;
    };
    enum class DIMMRegisterKind { Temperature, Threshold };
    // The slot's register, or none without DIMM detail, out of range or where the map has none.
    std::optional<WindowRegister> DIMMRegister(DIMMRegisterKind kind, int mc, int channel, int slot) const;
    uint32_t ReadWindow(const WindowRegister& r);
    void WriteWindow(const WindowRegister& r, uint32_t value);
    bool ReadConfig(uint32_t bus, int device, int function, int offset, uint32_t& value);
    void WriteConfig(uint32_t bus, int device, int function, int offset, uint32_t value);
};
