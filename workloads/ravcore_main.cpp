// ravcore: loads one logical processor with a CPU test at a power level.
#include <cstring>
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
    // A negative value means this group and bit have no CPU here, so the workload exits before any
    // load starts.
    const int hostCpu = WorkloadHostCpu(args->group, args->bit);
    if (hostCpu < 0) {
        PrintLine("ravcore: no host CPU for logical processor %u:%u on this machine (KLF_MACHINE)", args->group,
                  args->bit);
        return 1;
    }
    std::string note;
    // The mix depends on the test and on the host's vector features; any note from the choice is
    // printed before the load starts.
    const CpuMix mix = CpuMixForTest(args->test, HostHasAvx2Fma(), HostHasAvx512(), note);
    if (!note.empty())
        PrintLine("ravcore: %s", note.c_str());

    const auto quantum = MakeCpuQuantum(mix);
    std::vector<std::unique_ptr<LoadThread>> threads;
    // The parser caps test at 7, so this branch covers exactly tests 6 and 7, the PMAX tests.
    if (args->test >= 6) {
        // Ready before "GO": the load thread is pinned and waits on the pipe itself, so the
        // release wakes it straight into its load; the lines follow once the spike runs.
        PrintLine("ravcore: PMAX waiting for GO on %s", platform::PipeName(args->socket, args->position).c_str());
        // Shared so that the error text WaitForRelease writes on the load thread can still be read
        // here; the lambda holds its own copy of the pointer.
        auto release = std::make_shared<std::string>();
        threads.push_back(std::make_unique<LoadThread>(
            args->group, args->bit, hostCpu, args->powerLevel, quantum,
            [release, socket = args->socket, position = args->position] {
                return WaitForRelease(socket, position, *release);
            }));
        if (threads.front()->StartError() != 0) {
            PrintLine("ravcore: cannot start the load thread: %s", std::strerror(threads.front()->StartError()));
            return 1;
        }
        // False is taken as a failed release wait, whose error text is then in release.
        if (!threads.front()->WaitStarted()) {
            PrintLine("ravcore: %s", release->c_str());
            return 1;
        }
        // A refusal is told in this line: a line of its own from every workload would flood the log.
        const int refusal = threads.front()->UrgentRefusal();
        const std::string waited =
            refusal == 0 ? "" : std::string(" (waited at ordinary priority: real-time priority refused: ") +
                                    std::strerror(refusal) + ")";
        // Printed to six decimals, which gives the start in microseconds.
        PrintLine("ravcore: GO received, spike started at %.6f s (monotonic clock); CPU test %d (%s) at %d%% on LP "
                  "%u:%u, host CPU %d%s",
                  threads.front()->StartedAt(), args->test, CpuMixName(mix), args->powerLevel, args->group, args->bit,
                  hostCpu, waited.c_str());
    } else {
        threads.push_back(std::make_unique<LoadThread>(args->group, args->bit, hostCpu, args->powerLevel, quantum));
        if (threads.front()->StartError() != 0) {
            PrintLine("ravcore: cannot start the load thread: %s", std::strerror(threads.front()->StartError()));
            return 1;
        }
        PrintLine("ravcore: CPU test %d (%s) at %d%% on LP %u:%u, host CPU %d", args->test, CpuMixName(mix),
                  args->powerLevel, args->group, args->bit, hostCpu);
    }
    // A failed pin is not fatal: the load still runs, and only this line warns.
    if (!threads.front()->Pinned())
        PrintLine("ravcore: cannot pin to host CPU %d; running unpinned", hostCpu);
    // Each report prints the elapsed seconds that SuperviseLoad passes in, and the thread's busy
    // fraction as a percentage; for example, 0.734 prints as 73%.
    SuperviseLoad(threads, "ravcore", args->powerLevel, [&](double seconds) {
        PrintLine("ravcore: %.0f s, LP %u:%u busy %.0f%%", seconds, args->group, args->bit,
                  threads.front()->Activity().busyFraction * 100.0);
    });
}
