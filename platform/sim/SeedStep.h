#pragma once
#include <functional>
#include <utility>

#include "SimMachine.h"

namespace platform::sim {

// The profile with `step` run after its own seed.
inline MachineProfile WithSeedStep(MachineProfile profile, std::function<void(SimMachine&)> step)
{
    profile.seed = [previous = std::move(profile.seed), step = std::move(step)](SimMachine& machine) {
        if (previous)
            previous(machine);
        step(machine);
    };
    return profile;
}

}  // namespace platform::sim
