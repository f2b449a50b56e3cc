#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hw/LogicalProcessors.h"

class Topology;

// A workload's argument vector: argv[0] the bare executable name, then the tag and the fields.
// Nothing is joined or split, so a field with blanks stays one argument.
using WorkloadCommand = std::vector<std::string>;

inline constexpr const char* kRavcoreExecutable = "ravcore";
inline constexpr const char* kRavmemExecutable = "ravmem";
inline constexpr const char* kRavold1Executable = "ravold1";
inline constexpr const char* kRavspikeExecutable = "ravspike";
inline constexpr const char* kWorkloadCommandTag = "QVN_DERO_KLF";
// Folder field of a memory (not Pmem) workload.
inline constexpr const char* kNoPmemFolder = "nopath";

// ravcore (and ravold1): CPU tests, and PMAX on Dravik and Ostrel parts, where `counter`
// carries the socket's core count.
struct CpuWorkloadFields {
    const char* executable = kRavcoreExecutable;
    int ostrel = 0;
    int socket = 0;
    int position = 0;  // logical processor within the socket
    int counter = 0;
    int twinlane = 0;
    int powerLevel = 100;
    int test = 0;
    int coreWorkloadFlag = 0;
    int uncoreInTdpTest = 0;
    uint32_t group = 0;
    uint64_t bit = 0;
};

// ravmem: memory (kind 0, folder "nopath") and Pmem (kind 1) tests on one core.
struct MemWorkloadFields {
    int kind = 0;
    std::string folder = kNoPmemFolder;
    int socket = 0;
    int core = 0;
    int twinlane = 0;
    uint32_t group1 = 0;
    uint64_t bit1 = 0;
    uint32_t group2 = 0;
    uint64_t bit2 = 0;
    int sizeMB = 0;
    int powerLevel = 100;
    int param = 0;
    int test = 0;
};

// ravspike: PMAX on Pellum and Quennor parts.
struct SpikeWorkloadFields {
    int socket = 0;
    int position = 0;
    int coreCount = 0;
    int twinlane = 0;
    int powerLevel = 100;
    int test = 0;
    uint32_t group = 0;
    uint64_t bit = 0;
};

WorkloadCommand CpuWorkloadCommand(const CpuWorkloadFields& f);
WorkloadCommand MemWorkloadCommand(const MemWorkloadFields& f);
WorkloadCommand SpikeWorkloadCommand(const SpikeWorkloadFields& f);

// Group and bit number of the socket's n-th logical processor, where a workload is to run;
// zeros when there is no such processor.
LogicalProcessorEntry WorkloadProcessor(const Topology& topology, int socket, int position);

// The core's index in its socket and the thread within that core of the socket's n-th logical
// processor, the numbers the Monitor shows; zeros when there is no such processor.
struct CoreThread {
    int core = 0;
    int thread = 0;
};
CoreThread WorkloadCoreThread(const Topology& topology, int socket, int position);
