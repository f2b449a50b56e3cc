/*
 * Checks each socket of the running hardware model in order and stops at the first whose sampler
 * reports neither supported processor kind, writing its signature as eight hex digits.
 */
#include "ProcessorCheck.h"

#include <ostream>

#include "hw/System.h"
#include "platform/Format.h"

int CheckSupportedProcessor(std::ostream& err)
{
    const System* system = SystemHolder::Get().GetSystem();
    // Without a model there are no sockets, so the check passes.
    const unsigned socketCount = system ? system->GetSocketCount() : 0;
    for (unsigned s = 0; s < socketCount; ++s) {
        const CPUSampler& sampler = *system->GetCPUSampler(s);
        if (sampler.IsDravik() || sampler.IsOstrel())
            continue;
        err << FormatString("Error: Unsupported Processor (0x%08X).\n", sampler.GetCPU()->m_signature);
        return 0;
    }
    return 1;
}
