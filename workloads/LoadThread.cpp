#include "LoadThread.h"

#include <sched.h>

#include <chrono>
#include <optional>

#include "DutyCycle.h"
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
    : m_group(group), m_bit(bit)
{
    m_thread = std::jthread([this, hostCpu, powerLevel, quantum = std::move(quantum),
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

void SuperviseLoad(const std::vector<std::unique_ptr<LoadThread>>& threads,
                   const std::function<void(double seconds)>& progress)
{
    using namespace std::chrono;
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
        const auto now = steady_clock::now();
        if (now >= nextProgress) {
            progress(duration<double>(now - start).count());
            nextProgress += seconds(10);
        }
    }
}
