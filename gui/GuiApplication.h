#pragma once
#include <iosfwd>

#include "engine/ExitStatus.h"

class System;

// The organisation and application names under which the window keeps its settings.
void SetApplicationIdentity();

// True when the environment names a display: QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY.
bool HasDisplay();

// Runs the main window on the started hardware model until it closes; its exit status
// (kExitGuiUnavailable when it cannot open). SIGINT and SIGTERM close the window the way its close
// box does. With KLF_SCREENSHOT set to a path, the window writes a PNG of itself there once it
// shows (a sign that it is up). Failures to open are one line on `err`.
int RunGuiApplication(System& system, int argc, char** argv, std::ostream& err);
