#include "LoadThread.h"

#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "DutyCycle.h"
#include "ShortfallWatch.h"
#include "WorkloadOutput.h"
#include "platform/MachineChoice.h"
#include "platform/WorkloadPlacement.h"
#include "platform/posix/HostAffinity.h"
#include "platform/posix/UrgentSection.h"

namespace {

// Long enough for the writer to send every "GO" and the released workloads of one CPU to take
// their turns; short beside the spike.
constexpr std::chrono::milliseconds kStartWindow{3};

}  // namespace

int WorkloadHostCpu(uint32_t group, uint32_t bit)
{
    return platform::HostCpuForLogicalProcessor(platform::MachineChoiceFromEnvironment(), group, bit,
                                                platform::HostCpuCount());
}

LoadThread::LoadThread(uint32_t group, uint32_t bit, int hostCpu, int powerLevel, std::function<void()> quantum,
                       std::function<bool()> startGate)
    : m_group(group), m_bit(bit), m_hostCpu(hostCpu)
{
    try {
        StartThread(powerLevel, std::move(quantum), std::move(startGate));
    } catch (const std::system_error& e) {
        m_startError = e.code().value() != 0 ? e.code().value() : EAGAIN;
        m_pinState = -1;
        m_startState = -1;
    }
}

void LoadThread::StartThread(int powerLevel, std::function<void()> quantum, std::function<bool()> startGate)
{
    m_thread = std::jthread([this, hostCpu = m_hostCpu, powerLevel, quantum = std::move(quantum),
                             startGate = std::move(startGate)](std::stop_token stop) {
        m_pinState = hostCpu >= 0 && platform::PinCurrentThreadToHostCpu(hostCpu) ? 1 : -1;
        m_pinState.notify_all();
        DutyCycle duty(powerLevel);
        // Released, the thread must run at once whatever holds its CPU: it waits at real-time
        // priority, so the wake-up takes the CPU from any ordinary thread, and goes back to its
        // own policy right after it has stamped its start.
        std::optional<platform::UrgentSection> urgent;
        if (startGate) {
            urgent.emplace();
            m_urgentRefusal = urgent->Error();
        }
        const bool go = !startGate || startGate();
        // The load first, the word after: nothing between the release and the first quantum.
        if (go)
            m_startedAt = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        if (urgent)
            urgent->End();
        m_startState = go ? 1 : -1;  // no wake-up call here: WaitStarted looks
        if (go && startGate && !stop.stop_requested()) {
            // Released workloads that share this CPU start now too, not a time slice or more
            // later behind this one: for its first milliseconds the load yields after every
            // quantum. Alone on its CPU a yield returns at once.
            using std::chrono::steady_clock;
            const auto windowEnd = steady_clock::now() + kStartWindow;
            m_busy = duty.RunPeriod([&quantum, windowEnd] {
                quantum();
                if (steady_clock::now() < windowEnd)
                    sched_yield();
            });
        }
        while (go && !stop.stop_requested())
            m_busy = duty.RunPeriod(quantum);
    });
}

LoadThread::~LoadThread() = default;

bool LoadThread::Pinned() const
{
    m_pinState.wait(0);
    return m_pinState == 1;
}

bool LoadThread::WaitStarted() const
{
    while (m_startState == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_startState == 1;
}

LpActivity LoadThread::Activity() const
{
    return {m_group, m_bit, m_busy.load()};
}

void SuperviseLoad(const std::vector<std::unique_ptr<LoadThread>>& threads, const char* program, int powerLevel,
                   const std::function<void(double seconds)>& progress)
{
    using namespace std::chrono;
    const char* progressWanted = std::getenv("KLF_WORKLOAD_PROGRESS");
    const bool wantProgress = progress && progressWanted && *progressWanted;
    const bool watch = !platform::MachineChoiceFromEnvironment().simulated;
    std::vector<ShortfallWatch> watches(threads.size(), ShortfallWatch(powerLevel));
    const auto start = steady_clock::now();
    auto nextProgress = start + seconds(1);
    auto next = start;
    std::vector<LpActivity> activity(threads.size());
    for (;;) {
        next += milliseconds(100);
        std::this_thread::sleep_until(next);
        for (size_t i = 0; i < threads.size(); ++i)
            activity[i] = threads[i]->Activity();
        ReportActivity(activity);
        for (size_t i = 0; watch && i < threads.size(); ++i) {
            const LoadThread& t = *threads[i];
            switch (watches[i].Add(activity[i].busyFraction)) {
            case ShortfallWatch::Change::kBegan:
                PrintLine("%s: LP %u:%u busy %.0f%% over the last 5 s, well below the %d%% asked for: host CPU %d is "
                          "shared with other work",
                          program, activity[i].group, activity[i].bit, watches[i].Mean() * 100.0, powerLevel,
                          t.HostCpu());
                break;
            case ShortfallWatch::Change::kEnded:
                PrintLine("%s: LP %u:%u back at %.0f%% busy", program, activity[i].group, activity[i].bit,
                          watches[i].Mean() * 100.0);
                break;
            case ShortfallWatch::Change::kNone: break;
            }
        }
        const auto now = steady_clock::now();
        if (wantProgress && now >= nextProgress) {
            progress(duration<double>(now - start).count());
            nextProgress += seconds(10);
        }
    }
}
