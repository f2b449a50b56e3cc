#pragma once
#include <iosfwd>
#include <stop_token>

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
// `stop` ends the pass between two accesses, with a line saying how far it got; the result is
// then that of the accesses made.
RegisterPassResult RunRegisterPass(const CCmdLineSettings& settings, const System& system, IMSR& msr,
                                   std::ostream& out, std::stop_token stop = {});
