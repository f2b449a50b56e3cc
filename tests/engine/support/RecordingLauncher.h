#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/WorkloadLauncher.h"

// A workload launch as the runner asked for it.
struct LaunchRecord {
    int socket = 0;
    int index = 0;
    WorkloadCommand command;
    int core = 0;    // as the output lines name it
    int thread = 0;
};

// What one in-process PMAX client saw.
struct PmaxClientRecord {
    int launch = 0;  // number of the launch that made it
    bool connected = false;
    std::chrono::steady_clock::time_point connectedAt;
    std::vector<char> message;  // what it read before the pipe closed
    std::chrono::steady_clock::time_point messageAt;
};

// Records every launch. By default it starts nothing and hands back a manager without a
// process; with `startProcesses` it starts the real workload. With `pmaxClients` every PMAX
// launch gets a client thread that connects to the workload's pipe and reads what is
// written to it, as the workload would.
class RecordingLauncher : public IWorkloadLauncher {
public:
    bool startProcesses = false;
    bool pmaxClients = false;
    int silentLaunch = -1;  // this launch's client never connects
    int failLaunch = -1;  // this launch (from 0) fails, for the reason below
    std::string failReason = "Cannot start ravcore: Resource temporarily unavailable";
    int closeAtLaunch = -1;  // from this launch on the launcher is closed, as a stop closes it
    std::function<void(int launch)> onLaunch;  // after each launch, on the launching thread
    // With `startProcesses`: when a started workload's manager is closed (after its process
    // was ended), before the close itself; gets the workload's process id.
    std::function<void(pid_t pid)> onClose;

    ~RecordingLauncher() override;

    WorkloadStart Launch(const WorkloadSlot& slot, const WorkloadCommand& command, ILogSink* sink) override;

    bool Closed() const override { return m_closed; }
    void ReportLoss(const std::string& text) override;

    std::vector<LaunchRecord> Launches() const;
    std::vector<pid_t> Pids() const;
    // What was reported lost (ReportLoss), in order.
    std::vector<std::string> Losses() const;
    std::vector<PmaxClientRecord> Clients() const;
    // Managers handed out and not yet deleted.
    int LiveManagers() const { return *m_live; }
    // Waits until `done` holds, checking every 10 ms; false after the timeout.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    void StartClient(int launch, int socket, int index);

    mutable std::mutex m_mutex;
    std::vector<LaunchRecord> m_launches;
    std::vector<pid_t> m_pids;
    std::vector<std::string> m_losses;
    std::vector<PmaxClientRecord> m_clients;
    std::shared_ptr<std::atomic<int>> m_live = std::make_shared<std::atomic<int>>(0);
    std::vector<std::jthread> m_clientThreads;
    std::atomic<bool> m_closed{false};
};
