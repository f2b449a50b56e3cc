#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ActivityReport.h"

// The host CPU for the logical processor (group, bit), as KLF_MACHINE chooses; -1 when the
// machine choice is unusable or names no such logical processor.
int WorkloadHostCpu(uint32_t group, uint32_t bit);

// One thread that pins itself to a host CPU and runs work quanta under a duty cycle until the
// object is destroyed. With a start gate it first waits in the gate, pinned and ready and at
// real-time priority where the system allows it, and starts its load the moment the gate lets
// it (a PMAX release), back at its own priority once it has stamped its start, yielding after
// every quantum for its first few milliseconds so that released workloads sharing its CPU start
// as well; a gate that returns false ends the thread without load.
class LoadThread {
public:
    LoadThread(uint32_t group, uint32_t bit, int hostCpu, int powerLevel, std::function<void()> quantum,
               std::function<bool()> startGate = {});
    ~LoadThread();
    LoadThread(const LoadThread&) = delete;
    LoadThread& operator=(const LoadThread&) = delete;

    // Whether the thread got its CPU (waits until it has tried).
    bool Pinned() const;
    // Waits until the load has started (true) or the gate refused (false).
    bool WaitStarted() const;
    // When the load started, on the monotonic clock in seconds.
    double StartedAt() const { return m_startedAt.load(); }
    // Once started: why the gate was waited in at ordinary priority (the errno value of the
    // refusal); 0 when it was real-time or there was no gate.
    int UrgentRefusal() const { return m_urgentRefusal.load(); }
    LpActivity Activity() const;
    int HostCpu() const { return m_hostCpu; }
    // 0, or the errno value with which the system refused the thread (it then does nothing).
    int StartError() const { return m_startError; }

private:
    void StartThread(int powerLevel, std::function<void()> quantum, std::function<bool()> startGate);

    uint32_t m_group;
    uint32_t m_bit;
    int m_hostCpu;
    int m_startError = 0;
    std::atomic<int> m_pinState{0};  // 0 not yet tried, 1 pinned, -1 refused
    std::atomic<int> m_startState{0};  // 0 not yet, 1 started, -1 the gate refused
    std::atomic<double> m_startedAt{0.0};
    std::atomic<int> m_urgentRefusal{0};
    std::atomic<double> m_busy{0.0};
    std::jthread m_thread;
};

// Runs for ever: every 100 ms hands the threads' activity to ReportActivity. On the host it prints
// (as `program`) when a thread's busy share stays well below `powerLevel` (ShortfallWatch) and when
// it is back: the one thing a user must act on. A simulated machine shows the level asked for, not
// the share the host grants, so there it stays quiet. Only with KLF_WORKLOAD_PROGRESS set (the
// benchmarks read it) is `progress` called with the seconds elapsed, after the first second and then
// every 10 s.
[[noreturn]] void SuperviseLoad(const std::vector<std::unique_ptr<LoadThread>>& threads, const char* program,
                                int powerLevel, const std::function<void(double seconds)>& progress);
