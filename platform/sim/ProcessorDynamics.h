#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "SimMachine.h"

namespace platform::sim {

struct ProcessorSeeds;

// How load moves a profile's processor registers.
struct DynamicsParams {
    uint32_t baseRatio = 25;      // running ratio of a fully loaded package
    uint32_t maxTurboRatio = 38;  // running ratio of a package with almost nothing to do
    double referenceHz = 100'000'000.0;
    double tdpWatts = 205;   // package power with every processor busy
    double idleWatts = 41;   // package power with every processor halted: the uncore's share
    double energyUnitsPerJoule = 16384;
    double riseCelsius = 35;          // how much hotter a fully busy core settles
    double timeConstantSeconds = 3;   // of the temperature's lag
    double deepIdleShare = 0.9;       // of a fully halted core's (and package's) time spent in C6
    double instructionsPerCycle = 1.5;  // every processor's until set otherwise

    // Ratios, power and energy units as the profile's static registers give them.
    static DynamicsParams FromSeeds(const ProcessorSeeds& seeds);
};

// The registers that move with load. One clock (the machine's) drives everything; each
// logical processor has an activity level, the fraction of time it is not halted, which
// tests set and a later coupling takes from the workloads.
//
// - MPERF (0xE7) counts at the time-stamp rate while not halted; APERF (0xE8) at the
//   running ratio times the reference clock. The ratio falls from max turbo to base as
//   the package's mean activity rises.
// - A busy thread's clock may run only part of the time (thermal stop-clock throttling,
//   SetClockShare): MPERF still counts all of its C0 time, while APERF and the fixed
//   counters, reference cycles (0x30B) included, count only while the clock runs.
// - Fixed counters 0x309 (instructions), 0x30A (core cycles), 0x30B (reference cycles)
//   count only while enabled in 0x38F (bits 34:32) and 0x38D (bits 1:0 of each counter's
//   nibble); bit 2 of a nibble counts the events of both threads of the core.
// - A core is busy while either thread is (the threads' busy times overlap); of its
//   halted time `deepIdleShare` counts in core C6 (0x3FD), the rest stays in C1. The
//   package splits the time every core is halted between package C6 (0x3F9) and C2 (0x60D).
//   Core C3/C7 and package C3 exist and stay still.
// - Package energy (0x611, 32 bits, wraps): idle power plus mean activity times
//   (TDP - idle); PP0 energy (0x639) is the part above idle.
// - A core's temperature lags towards its seeded idle temperature plus its activity times
//   `riseCelsius`; the digital readouts of 0x19C (bits 22:16), 0x1B1 (the hottest core)
//   and the thermal margin 0x1A1 follow, the other bits stay as stored.
//
// A counter reads as its stored value plus what it counted since the last write, so a
// test may seed a stored value (SetMsr) before stepping the clock; a write through the
// driver sets the count. Write the control registers through ExecuteWriteMsr (as the
// driver does) so that the gating sees them.
class ProcessorDynamics {
    struct Key {
        explicit Key() = default;
    };

public:
    ProcessorDynamics(Key, const SimMachine& machine, const DynamicsParams& params);

    // Defines and hooks the registers, adds the ticker and attaches the model to the machine.
    static std::shared_ptr<ProcessorDynamics> Install(SimMachine& machine, const DynamicsParams& params);
    // The machine's processor dynamics, or none.
    static std::shared_ptr<ProcessorDynamics> Of(const SimMachine& machine);

    const DynamicsParams& Params() const { return m_params; }
    // Busy fraction of a logical processor, clamped to [0, 1]; applies from the next clock step.
    void SetActivity(int lp, double busy);
    double Activity(int lp) const;
    void SetInstructionsPerCycle(int lp, double ipc);
    // Share of its busy time that a logical processor's clock runs (1 unless throttled).
    void SetClockShare(int lp, double share);

private:
    // A free-running count and the fraction of a count not yet reached.
    struct Count {
        uint64_t whole = 0;
        double part = 0;
        void Add(double amount);
    };
    struct Thread {
        double activity = 0;
        double ipc = 0;
        double clockShare = 1;
        uint64_t globalCtrl = 0;
        uint64_t fixedCtrl = 0;
        Count mperf;
        Count aperf;
        std::array<Count, 3> fixed;
    };
    struct Core {
        int package = 0;
        std::vector<int> processors;
        double heat = 0;  // degrees above the seeded idle temperature
        Count c3, c6, c7;
    };
    struct Package {
        std::vector<int> processors;
        std::vector<int> cores;
        Count energy, pp0, c2, c3, c6;
    };

    void Advance(uint64_t elapsedUs);
    void AdvancePackage(Package& package, double us, double decay);
    Count* CounterOf(uint32_t msr, int lp);
    bool ReadCounter(SimMachine& machine, int lp, uint32_t msr, uint64_t mask, uint64_t& value);
    bool WriteCounter(SimMachine& machine, int lp, uint32_t msr, uint64_t value);
    bool WriteControl(SimMachine& machine, int lp, uint32_t msr, uint64_t writable, uint64_t value);
    uint32_t CoreDts(const SimMachine& machine, int core) const;
    uint32_t PackageDts(const SimMachine& machine, int package) const;
    void HookRegisters(SimMachine& machine, const std::shared_ptr<ProcessorDynamics>& self);

    DynamicsParams m_params;
    double m_tscPerUs = 0;
    std::vector<int> m_coreOf;  // logical processor -> core instance
    std::vector<int> m_packageOf;
    mutable std::mutex m_mutex;
    std::vector<Thread> m_threads;
    std::vector<Core> m_cores;
    std::vector<Package> m_packages;
};

// Brings the machine's clock up to now (when it follows real time) and sets the activity;
// false when the machine has no processor dynamics.
bool SetActivity(SimMachine& machine, int lp, double busy);

}  // namespace platform::sim
