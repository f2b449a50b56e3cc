#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "SimMachine.h"
#include "../RegisterAddresses.h"

namespace platform::sim {

struct DimmSlot {
    int mc = 0;
    int channel = 0;
    int slot = 0;
};

// The memory side of a profile. With controllers, each socket gets two memory controllers
// of three channels on its bus-number element 2 (MSR 0x300 bits 23:16): DIMM presence,
// temperature and threshold registers and a traffic counter unit per channel. Without,
// only the DRAM energy counter.
struct MemorySeeds {
    bool controllers = true;
    // Populated slots of each socket; the other slots are empty.
    std::vector<std::vector<DimmSlot>> populated;
    // DRAM energy counter (MSR 0x619): counts per joule; 0 takes the unit of MSR 0x606.
    double dramEnergyUnitsPerJoule = 65536;
    double dramIdleWatts = 8;
    double dramFullWatts = 40;
    // Traffic of one populated channel at full level, MB/s (10^6 bytes).
    double channelReadMBps = 12800;
    double channelWriteMBps = 6400;
    // A DIMM idles at idleCelsius + 2 x controller + channel + slot and warms by riseCelsius
    // at full traffic, with a first-order lag.
    double dimmIdleCelsius = 30;
    double dimmRiseCelsius = 40;
    double dimmTimeConstantSeconds = 5;
    // Low, middle and high thermal thresholds (bytes 0, 1, 2 of the threshold registers).
    std::array<uint8_t, 3> thresholds{60, 70, 80};
};

// The 2-socket server: socket 0 with seven DIMMs on both controllers, socket 1 with three
// on controller 0 and an empty controller 1.
MemorySeeds ServerMemorySeeds();
// A client part: the DRAM energy counter only.
MemorySeeds ClientMemorySeeds();

// The simulated memory: per socket a traffic level (0 to 1) drives the DRAM energy, the
// channels' counters and the DIMM temperatures. Temperature registers: byte 0 the
// temperature (read-only), bits 26-28 set while the temperature reaches the low, middle and
// high thresholds, bits 28:24 write-1-to-clear. Counters: 48 bits, read as two 32-bit halves;
// they count only while enabled for a known event and not frozen (unit control bit 8); unit
// control bit 1 zeroes the counters, bit 0 the counter controls.
class MemorySubsystem {
public:
    static constexpr const char* kAttachmentKey = "memory";
    static constexpr uint32_t kMsrDramEnergy = msr::kDramEnergy;
    static constexpr int kControllers = 2;
    static constexpr int kChannels = 3;
    static constexpr int kSlots = 3;
    static constexpr uint64_t kCounterMask = (1ull << 48) - 1;

    // Adds the registers to the machine, starts the dynamics and attaches the model.
    static std::shared_ptr<MemorySubsystem> Install(SimMachine& machine, const MemorySeeds& seeds);
    static std::shared_ptr<MemorySubsystem> Of(const SimMachine& machine);

    MemorySubsystem(const MemorySeeds& seeds, int sockets, double dramUnitsPerJoule);

    void SetTrafficLevel(int socket, double level);  // clamped to 0..1
    double TrafficLevel(int socket) const;
    // What the slot's temperature register shows in byte 0; 0 for an empty slot.
    uint32_t DimmTemperature(int socket, int mc, int channel, int slot) const;
    uint64_t ChannelCounter(int socket, int mc, int channel, int n) const;
    void SetChannelCounter(int socket, int mc, int channel, int n, uint64_t value);
    uint32_t DramEnergy(int socket) const;
    // PCI bus of the socket's memory controllers.
    uint32_t Bus(int socket) const;
    // PCI device and functions of a channel: presence, then temperature/threshold/counters.
    static uint32_t Device(int mc, int channel);
    static uint32_t PresenceFunction(int channel);
    static uint32_t DetailFunction(int channel);

private:
    struct Dimm {
        DimmSlot where;
        double idleCelsius = 0;
        double celsius = 0;
    };
    struct Channel {
        bool populated = false;
        std::array<uint64_t, 4> counters{};
        std::array<uint32_t, 4> controls{};
        bool frozen = false;
        double pendingReads = 0;
        double pendingWrites = 0;
    };
    struct Socket {
        uint32_t bus = 0;
        double traffic = 0;
        std::vector<Dimm> dimms;
        std::array<std::array<Channel, kChannels>, kControllers> channels{};
        uint64_t dramEnergy = 0;
        double pendingEnergy = 0;
    };

    static void AddRegisters(SimMachine& machine, const std::shared_ptr<MemorySubsystem>& model, int socket);
    void Advance(SimMachine& machine, uint64_t elapsedUs);
    void AdvanceTraffic(Socket& s, double seconds);
    void UpdateThermalLogs(SimMachine& machine, const Socket& s);
    const Dimm* FindDimm(const Socket& s, int mc, int channel, int slot) const;
    Channel& ChannelOf(int socket, int mc, int channel);
    const Channel& ChannelOf(int socket, int mc, int channel) const;

    MemorySeeds m_seeds;
    double m_dramUnitsPerJoule = 0;
    mutable std::mutex m_mutex;
    std::vector<Socket> m_sockets;
};

// The profile with the memory side installed after its own seed.
MachineProfile WithMemorySubsystem(MachineProfile profile, MemorySeeds seeds);

}  // namespace platform::sim
