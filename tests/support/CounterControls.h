#pragma once
#include <cstdint>
#include <map>
#include <utility>

#include "platform/RegisterAddresses.h"
#include "platform/sim/SimMachine.h"

// The performance-monitoring controls of every logical processor of a simulated machine, keyed
// by (logical processor, register).
using CounterControls = std::map<std::pair<int, uint32_t>, uint64_t>;

inline CounterControls ReadCounterControls(const platform::sim::SimMachine& machine)
{
    CounterControls controls;
    for (int lp = 0; lp < machine.ProcessorCount(); ++lp)
        for (uint32_t msr : {msr::kGlobalCtrl, msr::kFixedCtrl})
            if (machine.HasMsr(msr))
                controls[{lp, msr}] = machine.GetMsr(lp, msr);
    return controls;
}

// Gives every control a value of its own before the hardware model starts: neither what the
// sampler programs nor zero, and different from one logical processor to the next, so that a
// restore that is skipped, or lands on the wrong processor, shows. What the machine holds then.
inline CounterControls SeedCounterControls(platform::sim::SimMachine& machine)
{
    for (int lp = 0; lp < machine.ProcessorCount(); ++lp) {
        const uint64_t other = static_cast<uint64_t>(lp % 3);
        machine.ExecuteWriteMsr(lp, msr::kGlobalCtrl, 0x1'00000001ull << other);
        machine.ExecuteWriteMsr(lp, msr::kFixedCtrl, 0x001ull << (4 * other));
    }
    return ReadCounterControls(machine);
}
