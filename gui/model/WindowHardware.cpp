/*
 * Reads, changes and puts back the processor's core turbo and uncore maximum ratio for the main
 * window, through each socket's CPU obtained from the system's samplers. PrepareWindowHardware
 * records the state that RestoreWindowHardware later writes back, and it clears the thermal logs.
 * ApplyTurbo and ApplyUncoreTurbo change every socket in between.
 */
#include "WindowHardware.h"

#include <algorithm>

#include "hw/System.h"

namespace {

// Precondition: socket is below GetSocketCount(). The sampler and its CPU are dereferenced without
// any check.
CPU& SocketCpu(System& system, unsigned socket) { return *system.GetCPUSampler(socket)->GetCPU(); }

// The stored ratio scaled by the reference clock, which gives the ratio itself.
int MaxNonTurboRatio(CPU& cpu)
{
    const double clock = cpu.GetReferenceClock();
    // A reference clock of zero or less falls back to the stored ratio. Example: stored ratio 24
    // with both clocks at 100e6 gives 24.
    return static_cast<int>(clock > 0 ? cpu.m_maxNonTurboRatio * cpu.m_referenceClock / clock : cpu.m_maxNonTurboRatio);
}

constexpr int kUncoreTurboRatio = 30;

}  // namespace

WindowTurboState PrepareWindowHardware(System& system)
{
    WindowTurboState state;
    state.socketCount = system.GetSocketCount();
    // With no sockets the default state is returned: its vectors are empty and nothing is cleared,
    // so RestoreWindowHardware later writes nothing.
    if (state.socketCount == 0)
        return state;
    CPU& cpu0 = *system.GetCPUSampler(0)->GetCPU();
    state.savedTurbo = cpu0.IsCoreTurboEnabled(0);
    if (cpu0.HasUncoreRatioControl())
        state.savedUncoreMaxRatio = cpu0.ReadUncoreMaxRatio();
    state.turboEnabled = state.savedTurbo;
    const int maxNonTurbo = MaxNonTurboRatio(cpu0);
    for (unsigned s = 0; s < state.socketCount; ++s) {
        CPU& cpu = SocketCpu(system, s);
        state.savedTurboBySocket.push_back(cpu.IsCoreTurboEnabled(0));
        state.savedUncoreBySocket.push_back(cpu.HasUncoreRatioControl() ? std::optional(cpu.ReadUncoreMaxRatio())
                                                                         : std::nullopt);
        state.anyUncoreRatioControl = state.anyUncoreRatioControl || cpu.HasUncoreRatioControl();
    }
    // Example: an uncore maximum of 24 against a non-turbo ratio of 24 shows uncore turbo as
    // disabled, while 30 leaves it enabled.
    if (cpu0.HasUncoreRatioControl() && state.savedUncoreMaxRatio <= maxNonTurbo)
        state.uncoreTurboEnabled = false;

    for (unsigned s = 0; s < state.socketCount; ++s) {
        CPU& cpu = *system.GetCPUSampler(s)->GetCPU();
        // The logs are cleared only after all the readings above, so clearing them changes none of
        // the saved values.
        cpu.ClearPackageThermalLog();
        for (unsigned core = 0; core < cpu.GetCoreCount(); ++core)
            cpu.ClearCoreThermalLog(core);
    }
    return state;
}

void ApplyTurbo(System& system, bool enabled)
{
    for (unsigned s = 0; s < system.GetSocketCount(); ++s) {
        CPU& cpu = SocketCpu(system, s);
        // Core 0's state stands for the whole socket, and a socket that already matches is not
        // written.
        if (cpu.IsCoreTurboEnabled(0) != enabled)
            cpu.SetCoreTurbo(0, enabled);
    }
}

void ApplyUncoreTurbo(System& system, bool enabled)
{
    for (unsigned s = 0; s < system.GetSocketCount(); ++s) {
        CPU& cpu = SocketCpu(system, s);
        if (cpu.HasUncoreRatioControl())
            cpu.WriteUncoreMaxRatio(static_cast<unsigned>(enabled ? kUncoreTurboRatio : MaxNonTurboRatio(cpu)));
    }
}

void RestoreWindowHardware(System& system, const WindowTurboState& state)
{
    // Bounded by both counts, so a state saved with fewer sockets, or with none, touches only the
    // sockets it recorded.
    const unsigned count = std::min<unsigned>(system.GetSocketCount(), state.savedTurboBySocket.size());
    for (unsigned s = 0; s < count; ++s) {
        CPU& cpu = SocketCpu(system, s);
        if (cpu.IsCoreTurboEnabled(0) != state.savedTurboBySocket[s])
            cpu.SetCoreTurbo(0, state.savedTurboBySocket[s]);
        const std::optional<int>& uncore = state.savedUncoreBySocket[s];
        // Skipped when no value was saved, when the socket no longer reports uncore ratio control,
        // or when the register already holds the saved ratio.
        if (uncore && cpu.HasUncoreRatioControl() && cpu.ReadUncoreMaxRatio() != *uncore)
            cpu.WriteUncoreMaxRatio(static_cast<unsigned>(*uncore));
    }
}

std::string TurboItemText(bool enabled) { return enabled ? "Turbo Enabled" : "Turbo Disabled"; }
std::string UncoreTurboItemText(bool enabled) { return enabled ? "Uncore Turbo Enabled" : "Uncore Turbo Disabled"; }

unsigned MaxCoreCount(const System& system)
{
    unsigned most = 0;
    const Topology& topology = *system.GetTopology();
    for (unsigned s = 0; s < system.GetSocketCount(); ++s)
        most = std::max(most, topology.GetCoreCount(static_cast<int>(s)));
    // Returns 0 when there are no sockets.
    return most;
}

std::string TurboPaneText(bool enabled) { return std::string("Turbo: ") + (enabled ? "Enabled" : "Disabled"); }
