/*
 * Wraps the run's launcher in a LaunchGate that every runner shares, so each workload start and
 * loss is counted in one place and one Close refuses all later starts. Launches enter through
 * RunLaunch, which counts them under m_mutex; BeginStop sets the stop flag under the same lock,
 * and WaitForLaunches waits for that count to reach zero. After that the stop steps use the
 * runners with no launch running. Stop runs the steps once, in a fixed order, under m_stopMutex.
 */
#include "TestRun.h"

#include <atomic>

#include "LeftoverWorkloads.h"
#include "PmemFiles.h"
#include "TestRunner.h"
#include "hw/System.h"

namespace {

constexpr int kNearTdpTest = 2;
constexpr int kPmaxTest = 6;
constexpr int kPmaxAppTest = 7;

}  // namespace

// Every workload of the run starts through here; once closed by the stop, nothing starts.
class TestRun::LaunchGate final : public IWorkloadLauncher {
public:
    explicit LaunchGate(std::shared_ptr<IWorkloadLauncher> inner) : m_inner(std::move(inner)) {}

    WorkloadStart Launch(const WorkloadSlot& slot, const WorkloadCommand& command, ILogSink* sink) override
    {
        // The gate's mutex is held across the inner launch, which is what makes Close wait for a
        // start that is under way.
        std::lock_guard lock(m_mutex);
        // A closed gate returns an empty start that counts as neither started nor lost;
        // LaunchInWalk then sees Closed() and ends its walk without logging.
        if (m_closed)
            return {};
        WorkloadStart start = m_inner->Launch(slot, command, sink);
        if (!start.worker) {
            ++m_state->losses;
            return start;
        }
        ++m_state->started;
        // An end after the stop has begun is the stop's doing (a pipe closed, a kill), not a loss.
        start.worker->AddLossHandler([state = m_state, inner = m_inner](const std::string& text) {
            if (state->closed)
                return;
            ++state->losses;
            ++state->ended;
            inner->ReportLoss(text);
        });
        return start;
    }
    // A loss the spike thread finds itself (no pipe), counted like a workload that ended.
    void ReportLoss(const std::string& text) override
    {
        // After Close, a loss that the spike thread reports is dropped, in the same way as the
        // workloads' own handlers drop theirs.
        if (m_state->closed)
            return;
        ++m_state->losses;
        m_inner->ReportLoss(text);
    }
    // Workloads that did not start or ended by themselves before the stop.
    int Losses() const { return m_state->losses; }
    int Started() const { return m_state->started; }
    int Ended() const { return m_state->ended; }
    // Waits for a launch under way.
    void Close()
    {
        std::lock_guard lock(m_mutex);
        // Both flags are set: m_closed for Launch and Closed, and State::closed for the loss
        // handlers, which may outlive the gate.
        m_closed = true;
        m_state->closed = true;
    }
    bool Closed() const override { return m_closed; }

private:
    std::shared_ptr<IWorkloadLauncher> m_inner;
    // Shared with the workloads' handlers, which may outlive the gate.
    struct State {
        std::atomic<int> losses{0};
        std::atomic<int> started{0};
        std::atomic<int> ended{0};  // by themselves, before the stop
        std::atomic<bool> closed{false};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::mutex m_mutex;
    std::atomic<bool> m_closed{false};
};

// Without a launcher, a process launcher with no sink and the caller's thread starter is used; in
// both cases it is wrapped in the gate.
TestRun::TestRun(System& system, RunChoices choices, ILogSink* log, std::shared_ptr<IWorkloadLauncher> launcher,
                 IThreadStarter& threads)
    : m_system(system),
      m_choices(std::move(choices)),
      m_log(log),
      m_threads(threads),
      m_gate(std::make_shared<LaunchGate>(launcher ? std::move(launcher)
                                                   : std::make_shared<CProcessLauncher>(nullptr, threads)))
{
    // Saves the turbo state of core 0 on each socket; RestoreTurbo compares the current state with
    // these values.
    for (unsigned s = 0; s < m_system.GetSocketCount(); ++s)
        m_savedTurbo.push_back(m_system.GetCPUSampler(s)->GetCPU()->IsCoreTurboEnabled(0));
}

// When the client has begun its own stop, the destructor still waits so that no launch is running
// on a runner this object is about to destroy.
TestRun::~TestRun()
{
    if (!StopBegun()) {
        Stop();
        return;
    }
    // The client ran its own stop; the runners end whatever is left when they go.
    WaitForLaunches();
}

// ---------------- launches ----------------

bool TestRun::EnterLaunch(std::unique_ptr<CTestRunner>& slot)
{
    // The check and the count happen under the lock that BeginStop takes to set m_stopBegun. A
    // launch therefore either counts itself in before the stop or is refused.
    std::lock_guard lock(m_mutex);
    if (m_stopBegun)
        return false;
    // The runner is made by the first launch of its kind and is kept for later launches and for
    // the stop steps.
    if (!slot)
        slot = std::make_unique<CTestRunner>(m_log, m_choices, m_gate, m_threads);
    ++m_activeLaunches;
    return true;
}

void TestRun::LeaveLaunch()
{
    std::lock_guard lock(m_mutex);
    --m_activeLaunches;
    // notify_all wakes every WaitForLaunches caller; each one rechecks the count.
    m_launchesDone.notify_all();
}

int TestRun::RunLaunch(std::unique_ptr<CTestRunner>& slot, std::stop_token stop,
                       const std::function<int(CTestRunner&, std::stop_token)>& launch)
{
    if (!EnterLaunch(slot))
        return CTestRunner::kNothingToLaunch;
    // The walk ends on the client's stop or the run's.
    std::stop_source walk;
    const std::stop_callback onClientStop(stop, [&walk] { walk.request_stop(); });
    const std::stop_callback onRunStop(m_stop.get_token(), [&walk] { walk.request_stop(); });
    const int result = launch(*slot, walk.get_token());
    LeaveLaunch();
    return result;
}

int TestRun::LaunchCpu(const CTestRequest& request, std::stop_token stop)
{
    {
        // The test is recorded only before the stop, so Stop's Underclock uses the last launch
        // that could actually start.
        std::lock_guard lock(m_mutex);
        if (!m_stopBegun)
            m_lastCpuTest = request.m_nCpuTest;
    }
    const bool pmax = request.m_nCpuTest == kPmaxTest || request.m_nCpuTest == kPmaxAppTest;
    // PMAX tests (6 and 7) start their cycle without the walk token; only tests 1 to 5 walk the
    // cores and can be ended by it.
    return RunLaunch(m_cpuRunner, stop, [&](CTestRunner& runner, std::stop_token walk) {
        return pmax ? runner.StartPmaxTest(request) : runner.StartCpuTest(request, walk);
    });
}

int TestRun::LaunchMemory(const CTestRequest& request, std::stop_token stop)
{
    const bool pmem = request.m_nMemKind == CTestRequest::kMemKindPmem;
    // Pmem and memory launches use separate runner slots, so one of each can run at once.
    // m_pmemLaunched tells Stop to delete the scratch files.
    if (pmem) {
        std::lock_guard lock(m_mutex);
        if (!m_stopBegun)
            m_pmemLaunched = true;
    }
    return RunLaunch(pmem ? m_pmemRunner : m_memRunner, stop,
                     [&](CTestRunner& runner, std::stop_token walk) { return runner.StartMemoryTest(request, walk); });
}

bool TestRun::SetTurbo(bool enabled)
{
    // Under the lock: a stop that has begun has already decided what to put back.
    std::lock_guard lock(m_mutex);
    if (m_stopBegun)
        return false;
    // Only core 0 of each socket is set. m_turboSet then tells RestoreTurbo that there is
    // something to put back.
    for (unsigned s = 0; s < m_system.GetSocketCount(); ++s)
        m_system.GetCPUSampler(s)->GetCPU()->SetCoreTurbo(0, enabled);
    m_turboSet = true;
    return true;
}

int TestRun::LostWorkloads() const
{
    return m_gate->Losses();
}

int TestRun::StartedWorkloads() const
{
    return m_gate->Started();
}

int TestRun::EndedWorkloads() const
{
    return m_gate->Ended();
}

bool TestRun::SavedTurbo(unsigned socket) const
{
    // A socket beyond the saved list reads as false.
    return socket < m_savedTurbo.size() && m_savedTurbo[socket];
}

bool TestRun::IsOverclocked() const
{
    return m_cpuRunner && m_cpuRunner->IsOverclocked();
}

// ---------------- stop ----------------

bool TestRun::BeginStop()
{
    std::lock_guard lock(m_mutex);
    if (m_stopBegun)
        return false;
    // Closed first: a launch under way ends before the stop counts as begun, none starts after.
    m_gate->Close();
    m_stopBegun = true;
    m_stop.request_stop();
    return true;
}

bool TestRun::StopBegun() const
{
    std::lock_guard lock(m_mutex);
    return m_stopBegun;
}

void TestRun::WaitForLaunches()
{
    std::unique_lock lock(m_mutex);
    m_launchesDone.wait(lock, [this] { return m_activeLaunches == 0; });
}

void TestRun::Underclock(int cpuTest)
{
    BeginStop();
    WaitForLaunches();
    // m_underclocked makes this step run once. Any test other than 2, a run with no sockets, or a
    // socket 0 that is not a known server generation leaves the offset alone.
    if (m_underclocked || cpuTest != kNearTdpTest || m_system.GetSocketCount() == 0 ||
        !m_system.GetCPUSampler(0)->IsKnownServerGeneration())
        return;
    m_underclocked = true;
    CTestRequest request;
    request.m_nCpuTest = cpuTest;
    // The CPU runner is used when it exists, so its overclocked flag is cleared. Otherwise a
    // temporary runner with the same choices and gate undoes the offset.
    if (m_cpuRunner)
        m_cpuRunner->Underclock(request);
    else
        CTestRunner(m_log, m_choices, m_gate, m_threads).Underclock(request);
}

void TestRun::StopPmax()
{
    BeginStop();
    WaitForLaunches();
    if (m_cpuRunner)
        m_cpuRunner->StopPmaxTest();
}

void TestRun::EndWorkers()
{
    BeginStop();
    WaitForLaunches();
    // A runner ends its workloads (and its PMAX cycle) as it goes.
    m_cpuRunner.reset();
    m_memRunner.reset();
    m_pmemRunner.reset();
}

void TestRun::KillLeftovers()
{
    BeginStop();
    // This step does not wait for launches; each call looks for the executables again.
    KillLeftoverWorkloads();
}

void TestRun::RestoreTurbo()
{
    BeginStop();
    std::lock_guard lock(m_mutex);
    if (!m_turboSet)
        return;  // left as it was
    // The loop is bounded by both the socket count and the saved list, and only sockets whose
    // current state differs are written.
    for (unsigned s = 0; s < m_system.GetSocketCount() && s < m_savedTurbo.size(); ++s) {
        CPU& cpu = *m_system.GetCPUSampler(s)->GetCPU();
        if (cpu.IsCoreTurboEnabled(0) != m_savedTurbo[s])
            cpu.SetCoreTurbo(0, m_savedTurbo[s]);
    }
    // The flag is cleared so that a second call leaves turbo as it is.
    m_turboSet = false;
}

void TestRun::RestoreCounters()
{
    BeginStop();
    RestoreCountersOnAllSockets();
}

void TestRun::DeletePmemFiles(const std::function<void()>& beforeEach)
{
    BeginStop();
    const Topology& topology = *m_system.GetTopology();
    for (unsigned i = 0; i < m_system.GetSocketCount(); ++i) {
        // A socket without a choice gets an empty folder string.
        const SocketRunChoice* choice = m_choices.Socket(static_cast<int>(i));
        const std::string folder = choice ? choice->pmemFolder : std::string();
        // A twinlane CPU has two threads per core, so two files per core. For example, 2 sockets ×
        // 4 cores × 2 threads gives 16 deletions and 16 beforeEach calls.
        const int threads = m_system.GetCPUSampler(i)->GetCPU()->m_twinlane ? 2 : 1;
        for (unsigned j = 0; j < topology.GetCoreCount(static_cast<int>(i)); ++j) {
            for (int k = 0; k < threads; ++k) {
                if (beforeEach)
                    beforeEach();
                DeletePmemFile(folder, static_cast<int>(i), static_cast<int>(j), k);
            }
        }
    }
}

void TestRun::Stop()
{
    // The mutex is held through every step, so a concurrent caller blocks here and then finds
    // m_stopDone set.
    std::lock_guard once(m_stopMutex);
    if (m_stopDone)
        return;
    BeginStop();
    WaitForLaunches();
    // These values are read after WaitForLaunches, so no launch can change them anymore.
    int cpuTest = 0;
    bool pmem = false;
    {
        std::lock_guard lock(m_mutex);
        cpuTest = m_lastCpuTest;
        pmem = m_pmemLaunched;
    }
    // Underclock and StopPmax use m_cpuRunner, so they must run before EndWorkers resets it. The
    // Pmem files are deleted only after the workloads that write them have been ended and killed.
    Underclock(cpuTest);
    StopPmax();
    EndWorkers();
    KillLeftovers();
    RestoreCounters();
    RestoreTurbo();
    if (pmem)
        DeletePmemFiles();
    m_stopDone = true;
}
