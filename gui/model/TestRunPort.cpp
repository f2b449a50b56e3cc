/*
 * Wraps the engine's TestRun for the controller, so that each start gets a fresh run. NewRun
 * builds the run from the configuration's choices as they stand at that moment and swaps it in
 * under the mutex. Every other call takes a copy of the current run through Run() and passes the
 * call on to it. With no run yet, the counting and launching calls return "nothing launched" or
 * zero, and the others do nothing.
 */
#include "TestRunPort.h"

#include "engine/RunChoices.h"
#include "engine/TestRun.h"

#include <utility>

TestRunPort::TestRunPort(System& system, const CTestConfig& config, ILogSink* log,
                         std::shared_ptr<IWorkloadLauncher> launcher)
    : m_system(system), m_config(config), m_log(log), m_launcher(std::move(launcher))
{
}

TestRunPort::~TestRunPort() = default;

void TestRunPort::NewRun()
{
    // The run is built before the lock is taken, and ResolveConfigChoices reads the configuration
    // at this point, so a change to the configuration takes effect at the next NewRun.
    auto run = std::make_shared<TestRun>(m_system, ResolveConfigChoices(m_config, m_system), m_log, m_launcher);
    std::shared_ptr<TestRun> old;
    {
        std::lock_guard lock(m_mutex);
        // Only the swap is done under the lock. The old run's BeginStop is called after the lock
        // is released, so a concurrent Run() is not held up by it.
        old = std::exchange(m_run, std::move(run));
    }
    // The previous run was stopped; ending it here runs none of its steps again.
    if (old)
        old->BeginStop();
}

std::shared_ptr<TestRun> TestRunPort::Run() const
{
    std::lock_guard lock(m_mutex);
    // The caller gets its own shared_ptr, which keeps the run alive for the whole call even if
    // NewRun replaces m_run on another thread meanwhile.
    return m_run;
}

int TestRunPort::LaunchCpu(const CTestRequest& request)
{
    auto run = Run();
    // Before the first NewRun there is no run, and a launch reports 2, nothing launched.
    return run ? run->LaunchCpu(request) : 2;
}

int TestRunPort::LaunchMemory(const CTestRequest& request)
{
    auto run = Run();
    return run ? run->LaunchMemory(request) : 2;
}

void TestRunPort::BeginStop()
{
    if (auto run = Run())
        run->BeginStop();
}

void TestRunPort::WaitForLaunches()
{
    if (auto run = Run())
        run->WaitForLaunches();
}

bool TestRunPort::IsOverclocked()
{
    auto run = Run();
    // Having no run counts as not overclocked.
    return run && run->IsOverclocked();
}

void TestRunPort::Underclock()
{
    if (auto run = Run())
        run->Underclock(2);
}

void TestRunPort::StopPmax()
{
    if (auto run = Run())
        run->StopPmax();
}

void TestRunPort::EndWorkers()
{
    if (auto run = Run())
        run->EndWorkers();
}

void TestRunPort::KillLeftovers()
{
    if (auto run = Run())
        run->KillLeftovers();
}

void TestRunPort::DeletePmemFiles()
{
    if (auto run = Run())
        run->DeletePmemFiles();
}

int TestRunPort::StartedWorkloads()
{
    auto run = Run();
    // Without a run both counts are 0, the same as the interface's defaults.
    return run ? run->StartedWorkloads() : 0;
}

int TestRunPort::EndedWorkloads()
{
    auto run = Run();
    return run ? run->EndedWorkloads() : 0;
}
