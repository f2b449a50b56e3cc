#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <vector>

#include "LogSink.h"
#include "MachineCadence.h"
#include "PmaxSupervisor.h"
#include "ProcessMgrKLF.h"
#include "RunChoices.h"
#include "RunLog.h"
#include "TestRequest.h"
#include "ThreadStarter.h"
#include "WorkloadLauncher.h"

class System;

// Turns launch requests into running workloads: one CPU workload per chosen logical processor,
// or one memory or Pmem workload per chosen core, 100 ms apart on the machine's clock; hosts
// the PMAX cycle and the voltage offset of the nTDP test.
//
// The runner owns its workload managers, and a manager ends its process when it is destroyed:
// StopWorkers and the destructor both end every workload the runner started. A TestRun
// therefore keeps its runners alive until its stop. Which sockets and cores take part, their
// power levels and Pmem folders come from RunChoices resolved before a launch.
//
// Stopping a run: request the stop of the token given to the start operation (they return
// promptly), join the thread that runs it, then StopWorkers / StopPmaxTest / Underclock on
// the owner's thread. The worker list has that one owner; the runner has no lock.
class CTestRunner {
public:
    static constexpr int kLaunched = 0;
    static constexpr int kLaunchFailed = 1;
    static constexpr int kNothingToLaunch = 2;

    // `log`: the message log (not owned), or null for a console runner's standard output.
    // `choices`: where and how the launches run, resolved by the caller beforehand.
    // `launcher`: how workloads are started; the process launcher when null.
    // `threads`: starts the PMAX cycle's threads.
    CTestRunner(ILogSink* log, RunChoices choices, std::shared_ptr<IWorkloadLauncher> launcher = nullptr,
                IThreadStarter& threads = SystemThreads());
    // A runner that resolves its choices at the start of every launch: `console` from the
    // request's masks and power level with the command line's Pmem folders
    // (ResolveMaskChoices), else from the test configuration (ResolveConfigChoices).
    CTestRunner(ILogSink* log, bool console, std::shared_ptr<IWorkloadLauncher> launcher = nullptr,
                IThreadStarter& threads = SystemThreads());
    ~CTestRunner();
    CTestRunner(const CTestRunner&) = delete;
    CTestRunner& operator=(const CTestRunner&) = delete;

    // 0 every launch succeeded, 1 a launch failed ("StartProcess() failed." and why logged; the
    // socket's remaining launches are skipped), 2 nothing to launch. A stop request ends the
    // launches early. nTDP (test 2) raises the voltage offset afterwards.
    int StartCpuTest(const CTestRequest& request, std::stop_token stop = {});
    int StartMemoryTest(const CTestRequest& request, std::stop_token stop = {});
    // Starts the PMAX cycle of test 6 or 7 on the chosen sockets and waits for its first
    // launches: 0 launched, 1 a launch failed (the cycle runs on until StopPmaxTest), 2 no
    // socket chosen or nothing to launch.
    int StartPmaxTest(const CTestRequest& request);
    // Ends the cycle: signals and joins the supervisor and the spike thread, whose workloads
    // and pipes are then gone. Nothing when no cycle runs.
    void StopPmaxTest();
    // Raises the voltage offset on the request's chosen sockets (see VoltageOffset.h).
    void Overclock(const CTestRequest& request, std::stop_token stop = {});
    // Undoes it on the request's chosen sockets: a console passes its socket mask.
    void Underclock(const CTestRequest& request);
    bool IsOverclocked() const { return m_bOverclocked; }

    // Starts one workload and keeps its manager; false when it could not be started, with the
    // reason in `failure` when given.
    bool StartProcess(const WorkloadSlot& slot, const WorkloadCommand& command, std::string* failure = nullptr);
    // Ends every workload process, deletes the managers, empties the list.
    void StopWorkers();
    size_t WorkerCount() const { return m_workers.size(); }

    CRunLog& Log() { return m_log; }

private:
    enum class ChoiceSource { Fixed, RequestMasks, Configuration };

    // The choices a launch of `request` uses.
    RunChoices ChoicesFor(const CTestRequest& request, const System& system) const;
    int StartSocketCpuTest(System& system, const CTestRequest& request, const RunChoices& choices, int socket,
                           std::stop_token stop, bool& attempted);
    int StartSocketMemoryTest(System& system, const CTestRequest& request, const RunChoices& choices, int socket,
                              std::stop_token stop, bool& attempted);
    // One launch of a walk and the pause after it; false when the walk ends there: the launch
    // failed (`failed` set, "StartProcess() failed." logged) or a stop came.
    bool LaunchInWalk(const WorkloadSlot& slot, const WorkloadCommand& command, std::stop_token stop, bool& failed);

    ILogSink* m_pLog;
    CRunLog m_log;
    std::shared_ptr<IWorkloadLauncher> m_launcher;
    IThreadStarter& m_threads;
    std::vector<std::unique_ptr<CProcessMgrKLF>> m_workers;
    // Launch k of a start operation is due k launch pauses after its first.
    std::optional<MachineCadence> m_launchCadence;
    std::unique_ptr<CPmaxSupervisor> m_pmax;
    bool m_bOverclocked = false;
    ChoiceSource m_source;
    RunChoices m_choices;  // of a Fixed source
};
