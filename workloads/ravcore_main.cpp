// ravcore: loads one logical processor with a CPU test at a power level.
#include <memory>
#include <string>
#include <vector>

#include "ActivityReport.h"
#include "CpuKernels.h"
#include "LoadThread.h"
#include "PmaxRelease.h"
#include "WorkloadArgs.h"
#include "WorkloadOutput.h"
#include "platform/posix/LocalPipe.h"

int main(int argc, char** argv)
{
    std::string error;
    const auto args = ParseCoreArgs(argc, argv, error);
    if (!args) {
        PrintLine("ravcore: %s", error.c_str());
        PrintLine("ravcore: usage: ravcore %s ostrel socket position counter twinlane power test "
                  "coreflag uncoreflag group bit",
                  kWorkloadTag);
        return 1;
    }
    DescribeWorkload(WorkloadKind::Cpu, args->powerLevel);
    const int hostCpu = WorkloadHostCpu(args->group, args->bit);
    if (hostCpu < 0) {
        PrintLine("ravcore: no host CPU for logical processor %u:%u on this machine (KLF_MACHINE)", args->group,
                  args->bit);
        return 1;
    }
    std::string note;
    const CpuMix mix = CpuMixForTest(args->test, HostHasAvx2Fma(), HostHasAvx512(), note);
    if (!note.empty())
        PrintLine("ravcore: %s", note.c_str());

    if (args->test >= 6) {
        PrintLine("ravcore: PMAX waiting for GO on %s", platform::PipeName(args->socket, args->position).c_str());
        if (!WaitForRelease(args->socket, args->position, error)) {
            PrintLine("ravcore: %s", error.c_str());
            return 1;
        }
        PrintLine("ravcore: GO received, spike started");
    }
    PrintLine("ravcore: CPU test %d (%s) at %d%% on LP %u:%u, host CPU %d", args->test, CpuMixName(mix),
              args->powerLevel, args->group, args->bit, hostCpu);

    std::vector<std::unique_ptr<LoadThread>> threads;
    threads.push_back(std::make_unique<LoadThread>(args->group, args->bit, hostCpu, args->powerLevel, MakeCpuQuantum(mix)));
    if (!threads.front()->Pinned())
        PrintLine("ravcore: cannot pin to host CPU %d; running unpinned", hostCpu);
    SuperviseLoad(threads, [&](double seconds) {
        PrintLine("ravcore: %.0f s, LP %u:%u busy %.0f%%", seconds, args->group, args->bit,
                  threads.front()->Activity().busyFraction * 100.0);
    });
}
