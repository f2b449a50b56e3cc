/*
 * Builds the argument vectors of the three workload executables, each holding the executable name,
 * the shared tag, then fixed-order fields as decimal strings. It also maps a socket's n-th logical
 * processor to its group and bit, and to its core and thread. Each position is fixed, so moving a
 * field shifts every argument after it.
 */
#include "WorkloadCommands.h"

#include "hw/Topology.h"

using std::to_string;

WorkloadCommand CpuWorkloadCommand(const CpuWorkloadFields& f)
{
    // The executable comes from the fields, so this one order serves both ravcore and ravold1.
    return {f.executable,
            kWorkloadCommandTag,
            to_string(f.ostrel),
            to_string(f.socket),
            to_string(f.position),
            to_string(f.counter),
            to_string(f.twinlane),
            to_string(f.powerLevel),
            to_string(f.test),
            to_string(f.coreWorkloadFlag),
            to_string(f.uncoreInTdpTest),
            to_string(f.group),
            to_string(f.bit)};
}

WorkloadCommand MemWorkloadCommand(const MemWorkloadFields& f)
{
    return {kRavmemExecutable,
            kWorkloadCommandTag,
            to_string(f.kind),
            f.folder,
            to_string(f.socket),
            to_string(f.core),
            to_string(f.twinlane),
            to_string(f.group1),
            to_string(f.bit1),
            to_string(f.group2),
            to_string(f.bit2),
            to_string(f.sizeMB),
            to_string(f.powerLevel),
            to_string(f.param),
            to_string(f.test)};
}

WorkloadCommand SpikeWorkloadCommand(const SpikeWorkloadFields& f)
{
    return {kRavspikeExecutable,
            kWorkloadCommandTag,
            "1",
            to_string(f.socket),
            to_string(f.position),
            to_string(f.coreCount),
            to_string(f.twinlane),
            to_string(f.powerLevel),
            to_string(f.test),
            to_string(f.group),
            to_string(f.bit)};
}

LogicalProcessorEntry WorkloadProcessor(const Topology& topology, int socket, int position)
{
    // Both values are cast to uint32_t below, so negatives are turned away first rather than
    // wrapped.
    if (socket < 0 || position < 0)
        return {};
    const int x = topology.GetPackageLogicalProcessor(static_cast<uint32_t>(socket), static_cast<uint32_t>(position));
    // A negative result or one past the global list's end also gives the zero entry.
    if (x < 0 || x >= static_cast<int>(theLogicalProcessorList.size()))
        return {};
    return theLogicalProcessorList[static_cast<size_t>(x)];
}

CoreThread WorkloadCoreThread(const Topology& topology, int socket, int position)
{
    if (socket < 0 || position < 0)
        return {};
    const int x = topology.GetPackageLogicalProcessor(static_cast<uint32_t>(socket), static_cast<uint32_t>(position));
    // The first record with that logical processor wins; a negative x matches none, giving zeros.
    for (const Topology::ApicRecord& record : topology.GetRecords())
        if (record.logicalProcessor == x && x >= 0)
            return {record.core, record.threadInCore};
    return {};
}
