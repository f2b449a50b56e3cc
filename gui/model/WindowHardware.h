#pragma once
#include <string>

class System;

// What the main window reads from the processor when it is built, and puts back when it closes.
struct WindowTurboState {
    unsigned socketCount = 0;
    bool savedTurbo = false;        // socket 0, core 0
    int savedUncoreMaxRatio = 0;    // socket 0; read only with uncore ratio control
    bool turboEnabled = true;       // shown in the turbo pane
    bool uncoreTurboEnabled = true;
};

// The main window's construction-time hardware steps, in order: save socket 0's turbo state
// and (with uncore ratio control) its uncore maximum ratio, derive the shown flags, then clear
// the package thermal log and every core's thermal log of every socket.
WindowTurboState PrepareWindowHardware(System& system);

// The largest core count of all sockets.
unsigned MaxCoreCount(const System& system);

// "Turbo: Enabled" / "Turbo: Disabled".
std::string TurboPaneText(bool enabled);
