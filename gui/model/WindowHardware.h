#pragma once
#include <optional>
#include <string>
#include <vector>

class System;

// What the main window reads from the processor when it is built, and puts back when it closes.
struct WindowTurboState {
    unsigned socketCount = 0;
    bool savedTurbo = false;        // socket 0, core 0
    int savedUncoreMaxRatio = 0;    // socket 0; read only with uncore ratio control
    bool turboEnabled = true;       // shown in the turbo pane
    bool uncoreTurboEnabled = true;
    // Each socket's own state, put back when the window closes; no uncore value where the
    // socket has no uncore ratio control.
    std::vector<bool> savedTurboBySocket;
    std::vector<std::optional<int>> savedUncoreBySocket;
    bool anyUncoreRatioControl = false;
};

// The main window's construction-time hardware steps, in order: save socket 0's turbo state
// and (with uncore ratio control) its uncore maximum ratio, derive the shown flags, then clear
// the package thermal log and every core's thermal log of every socket.
WindowTurboState PrepareWindowHardware(System& system);

// Turbo on or off on every socket whose core 0 differs.
void ApplyTurbo(System& system, bool enabled);
// Uncore maximum ratio 30 (enabled) or the socket's maximum non-turbo ratio, on every socket
// with uncore ratio control; the others are not written.
void ApplyUncoreTurbo(System& system, bool enabled);
// Each socket's turbo and uncore maximum ratio back to what it was when the window was built.
void RestoreWindowHardware(System& system, const WindowTurboState& state);

// Text of the turbo and uncore items: "Turbo Enabled" / "Uncore Turbo Disabled" ...
std::string TurboItemText(bool enabled);
std::string UncoreTurboItemText(bool enabled);

// The largest core count of all sockets.
unsigned MaxCoreCount(const System& system);

// "Turbo: Enabled" / "Turbo: Disabled".
std::string TurboPaneText(bool enabled);
