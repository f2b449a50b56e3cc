#include "LoadThread.h"

#include <chrono>

#include "DutyCycle.h"
#include "platform/MachineChoice.h"
#include "platform/WorkloadPlacement.h"
#include "platform/posix/HostAffinity.h"

int WorkloadHostCpu(uint32_t group, uint32_t bit)
{
    return platform::HostCpuForLogicalProcessor(platform::MachineChoiceFromEnvironment(), group, bit,
                                                platform::HostCpuCount());
}

LoadThread::LoadThread(uint32_t group, uint32_t bit, int hostCpu, int powerLevel, std::function<void()> quantum)
    : m_group(group), m_bit(bit)
{
    m_thread = std::jthread([this, hostCpu, powerLevel, quantum = std::move(quantum)](std::stop_token stop) {
        m_pinState = hostCpu >= 0 && platform::PinCurrentThreadToHostCpu(hostCpu) ? 1 : -1;
        m_pinState.notify_all();
        DutyCycle duty(powerLevel);
        while (!stop.stop_requested())
            m_busy = duty.RunPeriod(quantum);
    });
}

LoadThread::~LoadThread() = default;

bool LoadThread::Pinned() const
{
    m_pinState.wait(0);
    return m_pinState == 1;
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
