#include "WindowHardware.h"

#include <algorithm>

#include "hw/System.h"

WindowTurboState PrepareWindowHardware(System& system)
{
    WindowTurboState state;
    state.socketCount = system.GetSocketCount();
    if (state.socketCount == 0)
        return state;
    CPU& cpu0 = *system.GetCPUSampler(0)->GetCPU();
    state.savedTurbo = cpu0.IsCoreTurboEnabled(0);
    if (cpu0.HasUncoreRatioControl())
        state.savedUncoreMaxRatio = cpu0.ReadUncoreMaxRatio();
    state.turboEnabled = state.savedTurbo;
    // The stored ratio scaled by the reference clock, which gives the ratio itself.
    const double clock = cpu0.GetReferenceClock();
    const int maxNonTurbo = static_cast<int>(clock > 0 ? cpu0.m_maxNonTurboRatio * cpu0.m_referenceClock / clock
                                                       : cpu0.m_maxNonTurboRatio);
    if (cpu0.HasUncoreRatioControl() && state.savedUncoreMaxRatio <= maxNonTurbo)
        state.uncoreTurboEnabled = false;

    for (unsigned s = 0; s < state.socketCount; ++s) {
        CPU& cpu = *system.GetCPUSampler(s)->GetCPU();
        cpu.ClearPackageThermalLog();
        for (unsigned core = 0; core < cpu.GetCoreCount(); ++core)
            cpu.ClearCoreThermalLog(core);
    }
    return state;
}

unsigned MaxCoreCount(const System& system)
{
    unsigned most = 0;
    const Topology& topology = *system.GetTopology();
    for (unsigned s = 0; s < system.GetSocketCount(); ++s)
        most = std::max(most, topology.GetCoreCount(static_cast<int>(s)));
    return most;
}

std::string TurboPaneText(bool enabled) { return std::string("Turbo: ") + (enabled ? "Enabled" : "Disabled"); }
