#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "LogSink.h"
#include "RunChoices.h"
#include "TestRequest.h"
#include "ThreadStarter.h"
#include "WorkloadLauncher.h"

class CTestRunner;
class System;

// One test run from its launches to its stop, for the console run and the GUI alike: the launch
// gate, turbo per socket, the CPU, memory and Pmem runners (and through the CPU runner the PMAX
// cycle and the nTDP voltage offset), and the steps that undo and end all of it.
//
// Threads: each launch runs on a thread of the client's; the stop runs on another. BeginStop
// closes the gate (a launch under way finishes its current start, none starts after), ends the
// launch walks and waits for them to return; after that the stop steps own the runners. The
// client calls the steps in its own order (the console prints and ends its logger between them),
// or Stop for all of them. Every step begins the stop first; a step called again finds nothing
// more to do (DeletePmemFiles and KillLeftovers look again).
class TestRun {
public:
    // `choices` are resolved before the run (ResolveConsoleChoices, ResolveConfigChoices); each
    // socket's turbo state is saved here. `log`: the message log, or null for standard output.
    // `launcher`: the process launcher when null.
    // `threads`: starts the PMAX cycle's threads (and, with the process launcher, the workloads'
    // output readers); a thread it cannot start fails that launch with the reason.
    TestRun(System& system, RunChoices choices, ILogSink* log = nullptr,
            std::shared_ptr<IWorkloadLauncher> launcher = nullptr, IThreadStarter& threads = SystemThreads());
    // Stop, unless the client has begun its own.
    ~TestRun();
    TestRun(const TestRun&) = delete;
    TestRun& operator=(const TestRun&) = delete;

    // ---- launches: the runner's codes (0 launched, 1 a launch failed, 2 nothing to launch);
    // 2 once the stop has begun. One launch per kind at a time.
    // Tests 1 to 5 (nTDP raises the voltage offset afterwards); 6 and 7 start the PMAX cycle.
    int LaunchCpu(const CTestRequest& request, std::stop_token stop = {});
    // The memory or Pmem test of the request's memory kind.
    int LaunchMemory(const CTestRequest& request, std::stop_token stop = {});

    // Sets turbo on every socket; false (nothing set) once the stop has begun. Only a run that
    // set it puts it back (RestoreTurbo).
    bool SetTurbo(bool enabled);
    // How many workloads of the run failed to start or ended by themselves before the stop.
    int LostWorkloads() const;
    // How many workloads the run started, and how many of those ended by themselves before the stop.
    int StartedWorkloads() const;
    int EndedWorkloads() const;
    // The turbo state saved for a socket when the run was made.
    bool SavedTurbo(unsigned socket) const;
    // True when the voltage offset of the nTDP test is raised; read it after WaitForLaunches.
    bool IsOverclocked() const;

    // ---- the stop
    // Closes the launch gate (waiting for a start under way) and ends the launch walks; no launch
    // starts after it. True for the first call.
    bool BeginStop();
    bool StopBegun() const;
    // Waits until every launch under way has returned.
    void WaitForLaunches();
    // Undoes the nTDP voltage offset on the chosen sockets when `cpuTest` is 2 and socket 0 is a
    // known server generation (the console passes its test, the GUI 2 while IsOverclocked).
    void Underclock(int cpuTest);
    // Ends the PMAX cycle with its workloads.
    void StopPmax();
    // Ends every workload the runners started (a PMAX cycle still running with them).
    void EndWorkers();
    // Ends any workload executable still running, whoever started it.
    void KillLeftovers();
    // Each socket whose turbo SetTurbo changed back to its own saved state.
    void RestoreTurbo();
    // The performance-monitoring registers of every socket back to their saved values.
    void RestoreCounters();
    // Deletes the Pmem scratch file of every thread of every core of every socket in its Pmem
    // folder; `beforeEach` (when set) runs before each deletion.
    void DeletePmemFiles(const std::function<void()>& beforeEach = {});
    // All of it in one order: BeginStop, Underclock (of the last CPU launch's test), StopPmax,
    // EndWorkers, KillLeftovers, RestoreCounters, RestoreTurbo, and DeletePmemFiles after a Pmem
    // launch. Once; a second caller waits until the first has finished.
    void Stop();

private:
    class LaunchGate;

    // Counts a launch in unless the stop has begun; its runner slot is made then.
    bool EnterLaunch(std::unique_ptr<CTestRunner>& slot);
    void LeaveLaunch();
    int RunLaunch(std::unique_ptr<CTestRunner>& slot, std::stop_token stop,
                  const std::function<int(CTestRunner&, std::stop_token)>& launch);

    System& m_system;
    const RunChoices m_choices;
    ILogSink* m_log;
    IThreadStarter& m_threads;
    std::shared_ptr<LaunchGate> m_gate;
    std::vector<bool> m_savedTurbo;

    mutable std::mutex m_mutex;
    std::condition_variable m_launchesDone;
    int m_activeLaunches = 0;
    bool m_stopBegun = false;
    bool m_turboSet = false;
    int m_lastCpuTest = 0;
    bool m_pmemLaunched = false;
    bool m_underclocked = false;
    std::stop_source m_stop;  // ends the launch walks

    // Held for the whole of Stop, so a second caller waits for the first.
    std::mutex m_stopMutex;
    bool m_stopDone = false;

    // Written by their launch only, used by the stop steps after BeginStop.
    std::unique_ptr<CTestRunner> m_cpuRunner;
    std::unique_ptr<CTestRunner> m_memRunner;
    std::unique_ptr<CTestRunner> m_pmemRunner;
};
