#pragma once

// The program's exit statuses.
enum ExitStatus : int {
    kExitOk = 0,
    kExitRefusedCommandLine = 1,
    kExitHardwareStartFailed = 2,  // also: KLF_MACHINE names no machine
    kExitUnsupportedProcessor = 3,
    kExitRegisterAccessFailed = 4,
    kExitAlreadyRunning = 6,  // another GUI holds the instance lock
    kExitGuiUnavailable = 7,  // no display, or the main window could not be built
    kExitLoadLost = 8,        // a workload did not start or ended during the test, or a test launched nothing
    kExitLogLost = 9,         // a log file could not be made or written
};
