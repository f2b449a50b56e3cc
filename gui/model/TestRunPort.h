/*
 * Declares the port that connects the controller's ITestRunPort calls to the engine's TestRun. It
 * keeps the system, the configuration, the log and the launcher, and hands them to every run that
 * NewRun makes. The mutex guards only the pointer to the current run.
 */
#pragma once
#include <memory>
#include <mutex>

#include "gui/model/TestController.h"

class CTestConfig;
class ILogSink;
class IWorkloadLauncher;
class System;
class TestRun;

// The controller's runner over the engine's TestRun: each start makes a run with the
// configuration's choices as they stand then.
class TestRunPort : public ITestRunPort {
public:
    TestRunPort(System& system, const CTestConfig& config, ILogSink* log,
                std::shared_ptr<IWorkloadLauncher> launcher = nullptr);
    ~TestRunPort() override;

    void NewRun() override;
    int LaunchCpu(const CTestRequest& request) override;
    int LaunchMemory(const CTestRequest& request) override;
    void BeginStop() override;
    void WaitForLaunches() override;
    bool IsOverclocked() override;
    void Underclock() override;
    void StopPmax() override;
    void EndWorkers() override;
    void KillLeftovers() override;
    void DeletePmemFiles() override;
    int StartedWorkloads() override;
    int EndedWorkloads() override;

private:
    // Returns a copy of m_run taken under m_mutex; it is null until the first NewRun.
    std::shared_ptr<TestRun> Run() const;

    System& m_system;
    // Held by reference and read again at every NewRun, so the configuration must outlive the
    // port.
    const CTestConfig& m_config;
    ILogSink* m_log;
    std::shared_ptr<IWorkloadLauncher> m_launcher;
    // Mutable so that the const Run() can lock it; it guards m_run and nothing else.
    mutable std::mutex m_mutex;
    std::shared_ptr<TestRun> m_run;
};
