/*
 * Runs PMAX as a chain of spike threads on one supervisor thread: each pass fills fresh thread
 * data through m_fill, runs a CPMaxThread until it ends, destroys it to end its workloads, and
 * starts the next one unless the result shows another would end alike. Start publishes the pipe
 * folder, then blocks until the first spike thread reports its launch through a promise that is
 * set at most once.
 */
#include "PmaxSupervisor.h"

#include <cstring>

CPmaxThreadData MakePmaxThreadData(const std::array<int, CPmaxThreadData::kMaxSockets>& selected, int test,
                                   ILogSink* sink, const CPmaxTimings& timings, bool firstCycle)
{
    CPmaxThreadData data;
    data.m_socketSelected = selected;
    data.m_nTest = test;
    data.m_pLog = sink;
    data.m_nPreSyncMs = timings.preSyncMs;
    data.m_nPostRunMs = timings.postRunMs;
    data.m_nIdleSec = timings.idleSec;
    data.m_bRandomPostRun = timings.randomPostRun;
    data.m_bSyncAfterRun = timings.syncAfterRun;
    // Progress messages are always on and the power level is fixed at 100; only selection, test,
    // sink, timings and the first-cycle flag come from the caller.
    data.m_bMessages = 1;
    data.m_bFirstCycle = firstCycle ? 1 : 0;
    data.m_nPowerLevel = 100;
    return data;
}

CPmaxSupervisor::CPmaxSupervisor(RecordSource fill, std::shared_ptr<IWorkloadLauncher> launcher,
                                 IThreadStarter& threads)
    : m_fill(std::move(fill)), m_launcher(std::move(launcher)), m_threads(threads)
{
}

CPmaxSupervisor::~CPmaxSupervisor()
{
    Stop();
}

int CPmaxSupervisor::Start(CRunLog& log)
{
    // Already running, a folder failure and a thread failure all return 1, the same value as a
    // failed launch.
    if (m_thread.joinable())
        return 1;
    if (const int error = m_runDirectory.Create(); error != 0) {
        log.Error("Cannot create the folder for the PMAX pipes: %s\n", std::strerror(error));
        return 1;
    }
    m_runDirectory.Publish();
    auto firstLaunch = m_firstLaunch.get_future();
    if (const int error = m_threads.Start(m_thread, [this](std::stop_token stop) { Supervise(stop); }); error != 0) {
        const std::string text = "Cannot start the PMAX supervisor thread: " + std::string(std::strerror(error)) + "\n";
        log.Error("%s", text.c_str());
        m_launcher->ReportLoss("Error: " + text);
        return 1;
    }
    // Blocks until a spike thread reports its first launch, or until Supervise ends without one
    // and reports 2.
    const int result = firstLaunch.get();
    // Nothing to start: the supervisor is stopped now rather than left cycling.
    if (result == 2)
        Stop();
    return result;
}

void CPmaxSupervisor::Stop()
{
    if (!m_thread.joinable())
        return;
    m_thread.request_stop();
    m_thread.join();
}

void CPmaxSupervisor::ReportLaunch(int result)
{
    // exchange lets only the first report set the promise; later ones, the final 2 included, are
    // dropped.
    if (!m_launchReported.exchange(true))
        m_firstLaunch.set_value(result);
}

void CPmaxSupervisor::Supervise(std::stop_token stop)
{
    bool firstPass = true;
    while (!stop.stop_requested()) {
        CPmaxThreadData data;
        m_fill(data, firstPass);
        firstPass = false;
        auto spike = std::make_unique<CPMaxThread>(data, m_launcher, m_runDirectory.Path(),
                                                   [this](int result) { ReportLaunch(result); }, m_threads);
        {
            // Forwards the supervisor's stop to the spike thread during its Join; if the stop
            // already came, the callback runs at once.
            std::stop_callback forward(stop, [&spike] { spike->RequestStop(); });
            if (const int error = spike->Start(); error != 0) {
                // No cycle without its thread; another attempt would most likely be refused alike.
                const std::string text = "Cannot start a PMAX spike thread: " + std::string(std::strerror(error)) + "\n";
                CRunLog(data.m_pLog).Error("%s", text.c_str());
                m_launcher->ReportLoss("Error: " + text);
                ReportLaunch(1);
                break;
            }
            spike->Join();
        }
        const int result = spike->Result();
        spike.reset();  // ends its workloads
        // A processor without a PMAX workload stays so, a closed launcher stays closed, and a
        // folder that takes no pipe takes none the next time: another spike thread would end alike.
        if (result == CPMaxThread::kNoSpikeWorkload || result == CPMaxThread::kStopped ||
            result == CPMaxThread::kNoPipe)
            break;
    }
    ReportLaunch(2);  // stopped before the first spike thread launched
}
