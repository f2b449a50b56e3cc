// ravmem: sweeps memory, or Pmem scratch files, from one core at a power level.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ActivityReport.h"
#include "LoadThread.h"
#include "MemoryKernels.h"
#include "MemoryRegion.h"
#include "WorkloadArgs.h"
#include "WorkloadOutput.h"

namespace {

struct Lp {
    uint32_t group;
    uint32_t bit;
};

// The name carries socket, core and thread, so the threads of one workload get distinct files. For
// example, socket 1, core 4, thread 0 gives KLF_PmemFile1_4_0.tmp inside the folder.
std::filesystem::path PmemFile(const MemArgs& args, int thread)
{
    char name[96];
    std::snprintf(name, sizeof name, "KLF_PmemFile%d_%d_%d.tmp", args.socket, args.core, thread);
    return std::filesystem::path(args.folder) / name;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto args = ParseMemArgs(argc, argv, error);
    if (!args) {
        PrintLine("ravmem: %s", error.c_str());
        PrintLine("ravmem: usage: ravmem %s kind folder socket core twinlane group bit group2 bit2 sizeMB power "
                  "param test",
                  kWorkloadTag);
        return 1;
    }
    DescribeWorkload(WorkloadKind::Memory, args->powerLevel);
    const bool pmem = args->kind == 1;
    // Test 1 reads, test 2 writes, and anything else (test 3, for memory) both reads and writes.
    const MemPattern pattern = args->test == 1 ? MemPattern::Read
                               : args->test == 2 ? MemPattern::Write
                                                 : MemPattern::ReadWrite;
    std::vector<Lp> lps{{args->group1, args->bit1}};
    // A second LP is added only when twinlane is set and it differs from the first; the same LP
    // twice would put two threads on one processor.
    if (args->twinlane && (args->group2 != args->group1 || args->bit2 != args->bit1))
        lps.push_back({args->group2, args->bit2});
    // The value is widened to size_t before the shift so the int does not overflow; for example,
    // 256 MB gives 268435456 bytes.
    const size_t blockBytes = static_cast<size_t>(args->sizeMB) << 20;

    // Memory: one block, a share per thread. Pmem: one file per thread.
    std::vector<std::unique_ptr<MemoryRegion>> regions;
    std::vector<std::unique_ptr<MemorySweep>> sweeps;
    if (!pmem) {
        regions.push_back(MemoryRegion::Anonymous(blockBytes, error));
        if (!regions.back()) {
            PrintLine("ravmem: %s", error.c_str());
            return 1;
        }
        // Each thread sweeps its own contiguous slice. For example, 256 MB over two LPs gives 128
        // MB each, starting at offsets 0 and 128 MB. blockBytes is a multiple of 2^20, so dividing
        // by one or two LPs leaves no remainder.
        const size_t share = blockBytes / lps.size();
        for (size_t t = 0; t < lps.size(); ++t)
            sweeps.push_back(std::make_unique<MemorySweep>(regions.front()->Data() + t * share, share, pattern));
    } else {
        for (size_t t = 0; t < lps.size(); ++t) {
            // Regions already made stay in regions, so returning here unmaps them on the way out;
            // any file created is left for its owner to delete.
            regions.push_back(MemoryRegion::File(PmemFile(*args, static_cast<int>(t)), blockBytes, error));
            if (!regions.back()) {
                PrintLine("ravmem: %s", error.c_str());
                return 1;
            }
            sweeps.push_back(std::make_unique<MemorySweep>(regions.back()->Data(), blockBytes, pattern));
        }
    }
    // Every sweep is checked before any thread starts, so a bad size exits without having put load
    // on the machine.
    for (const auto& sweep : sweeps) {
        if (!sweep->Usable()) {
            PrintLine("ravmem: %d MB is too small for a %s sweep", args->sizeMB, MemPatternName(pattern));
            return 1;
        }
    }

    std::vector<std::unique_ptr<LoadThread>> threads;
    std::string where;  // of every thread, for the one start line
    for (size_t t = 0; t < lps.size(); ++t) {
        const int hostCpu = WorkloadHostCpu(lps[t].group, lps[t].bit);
        if (hostCpu < 0) {
            PrintLine("ravmem: no host CPU for logical processor %u:%u on this machine (KLF_MACHINE)", lps[t].group,
                      lps[t].bit);
            return 1;
        }
        // threads is declared after sweeps and regions, so it is destroyed before the memory this
        // pointer reaches.
        MemorySweep* sweep = sweeps[t].get();
        threads.push_back(std::make_unique<LoadThread>(lps[t].group, lps[t].bit, hostCpu, args->powerLevel,
                                                       [sweep] { sweep->Step(); }));
        if (threads.back()->StartError() != 0) {
            PrintLine("ravmem: cannot start a load thread: %s", std::strerror(threads.back()->StartError()));
            return 1;
        }
        if (!threads.back()->Pinned())
            PrintLine("ravmem: cannot pin to host CPU %d; running unpinned", hostCpu);
        char lp[64];
        // For two LPs this builds, for example, "LP 0:3 (host CPU 3) and LP 0:4 (host CPU 4)" for
        // the single start line.
        std::snprintf(lp, sizeof lp, "%sLP %u:%u (host CPU %d)", t == 0 ? "" : " and ", lps[t].group, lps[t].bit,
                      hostCpu);
        where += lp;
    }
    PrintLine("ravmem: %s test %d (sequential %s) at %d%%, %d MB, %s", pmem ? "Pmem" : "memory", args->test,
              MemPatternName(pattern), args->powerLevel, args->sizeMB, where.c_str());

    // These hold the totals at the previous report, so each line shows the rate since that report,
    // not since the start.
    uint64_t lastBytes = 0;
    double lastSeconds = 0.0;
    SuperviseLoad(threads, "ravmem", args->powerLevel, [&](double seconds) {
        uint64_t bytes = 0;
        for (const auto& sweep : sweeps)
            bytes += sweep->BytesMoved();
        // Bytes moved since the last report, in decimal MB, over the seconds since then; for
        // example, 2e9 bytes in 1 s prints 2000 MB/s.
        const double rate = static_cast<double>(bytes - lastBytes) / 1e6 / (seconds - lastSeconds);
        PrintLine("ravmem: %.0f s, sequential %s %.0f MB/s", seconds, MemPatternName(pattern), rate);
        lastBytes = bytes;
        lastSeconds = seconds;
    });
}
