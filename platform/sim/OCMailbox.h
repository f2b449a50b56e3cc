#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "SimMachine.h"
#include "../RegisterAddresses.h"

namespace platform::sim {

// The overclocking mailbox (MSR 0x150), one per package. A write with bit 63 set hands
// the package a command (bits 63:32) and its data (bits 31:0); the register then reads
// busy (bit 63) for a number of reads, after which it reads the return code (bits 39:32,
// 0 = success) and the response data. Writes while busy are dropped.
class OCMailbox {
public:
    static constexpr uint32_t kMsr = msr::kOCMailbox;
    static constexpr uint8_t kInvalidCommand = 0x01;
    // Commands (bits 7:0 of the command word; bits 15:8 name the voltage domain).
    static constexpr uint32_t kGetVoltage = 0x10;
    static constexpr uint32_t kSetVoltage = 0x11;
    static constexpr uint32_t kPerCoreVoltage = 0x15;
    static constexpr int kAllCores = -1;

    struct Command {
        int socket = 0;
        int core = 0;  // core of the logical processor that wrote it
        uint32_t command = 0;
        uint32_t data = 0;
    };

    // Puts a fresh mailbox on every package of the machine, replacing any earlier one, and
    // attaches it to the machine.
    static std::shared_ptr<OCMailbox> Install(SimMachine& machine, int busyReads = 2);
    // The mailbox attached to the machine, or none.
    static std::shared_ptr<OCMailbox> Of(const SimMachine& machine);

private:
    struct Key {
        explicit Key() = default;
    };

public:
    OCMailbox(Key, size_t packages, int busyReads);

    void SetBusyReads(int reads);
    // The next command of `socket` completes with this return code.
    void FailNextCommand(int socket, uint8_t returnCode);
    std::vector<Command> Commands() const;
    uint64_t DroppedWrites() const;
    // Data of the last voltage setting of a domain; per core (when per-core override was
    // enabled) or for all cores.
    std::optional<uint32_t> VoltageSetting(int socket, uint32_t domain, int core = kAllCores) const;
    bool PerCoreOverride(int socket) const;

private:
    struct Package {
        uint64_t busyValue = 0;
        uint64_t doneValue = 0;
        int busyReadsLeft = 0;
        std::optional<uint8_t> nextFailure;
        bool perCoreOverride = false;
        std::map<std::pair<uint32_t, int>, uint32_t> voltages;  // (domain, core) -> data
    };

    bool Read(const SimLogicalProcessor& lp, uint64_t& value);
    bool Write(const SimLogicalProcessor& lp, uint64_t value);
    uint32_t Execute(Package& package, const SimLogicalProcessor& lp, uint32_t command, uint32_t data,
                     uint8_t& returnCode);

    mutable std::mutex m_mutex;
    int m_busyReads = 2;
    std::vector<Package> m_packages;
    std::vector<Command> m_commands;
    uint64_t m_droppedWrites = 0;
};

}  // namespace platform::sim
