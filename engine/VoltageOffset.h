#pragma once
#include <stop_token>
#include <vector>

#include "RunLog.h"
#include "hw/System.h"

// The core-voltage offset of the nTDP test, through the overclocking mailbox (MSR 0x150). Both
// act only on the sockets in `chosen` (index = socket) whose processor is a non-production
// part, and write nothing to any other.

// Logs "Overclocking...", then per socket enables per-core voltage override and steps the
// offset of every core (IA domain) and of the CLR domain up, 2 mV at a time from 2 to 200,
// until the package power reaches 98% of TDP, a mailbox command fails, the package power
// cannot be read or `stop` is requested. Each socket keeps its own error state.
void RaiseVoltageOffset(System& system, const std::vector<bool>& chosen, CRunLog& log, std::stop_token stop = {});

// Logs "Underclocking...", then writes the offset value 1 to every core and to the CLR domain.
void UndoVoltageOffset(System& system, const std::vector<bool>& chosen, CRunLog& log);
