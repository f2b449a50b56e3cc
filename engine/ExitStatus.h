#pragma once

// The program's exit statuses.
enum ExitStatus : int {
    kExitOk = 0,
    kExitRefusedCommandLine = 1,
    kExitHardwareStartFailed = 2,  // also: KLF_MACHINE names no machine
    kExitUnsupportedProcessor = 3,
    kExitRegisterAccessFailed = 4,
    kExitNotInThisBuild = 5,  // the GUI
    kExitAlreadyRunning = 6,  // another GUI holds the instance lock
};
