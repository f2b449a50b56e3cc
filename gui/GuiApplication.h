#pragma once
#include <signal.h>

#include <iosfwd>
#include <string>

#include "engine/ExitStatus.h"

class System;

// The organisation and application names under which the window keeps its settings.
void SetApplicationIdentity();

// True when the environment names a display: QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY.
bool HasDisplay();

// Runs the main window on the started hardware model until it closes; its exit status
// (kExitGuiUnavailable when it cannot open). `closeSignals`, which main blocked, close the window
// the way its close box does, also one that came before the window was up. With
// KLF_SCREENSHOT set to a path, the window writes a PNG of itself there once it shows (a sign that
// it is up). Failures to open are one line on `err`.
int RunGuiApplication(System& system, int argc, char** argv, std::ostream& err, const sigset_t& closeSignals);

// Shows why the program does not open, in a message box with the error icon, until its button or
// one of `closeSignals` closes it; KLF_SCREENSHOT as above. Nothing without a display; a display
// that cannot be opened ends the process with `exitStatusWithoutDisplay`.
void ShowStartErrorBox(int argc, char** argv, const std::string& text, const sigset_t& closeSignals,
                       int exitStatusWithoutDisplay);
