#pragma once
#include <iosfwd>

#include "engine/CmdLineSettings.h"

class IMSR;
class System;

enum class RegisterPassResult {
    Done,          // every access succeeded
    Refused,       // the socket, address or processor range was refused; nothing was accessed
    AccessFailed,  // at least one read or write failed (its line says which)
};

// -wrmsr then -rdmsr over the chosen registers and logical processors of one socket, one line
// per access on `out`. `msr` carries the accesses, so that a failed one is told from a value of 0.
RegisterPassResult RunRegisterPass(const CCmdLineSettings& settings, const System& system, IMSR& msr,
                                   std::ostream& out);
