/*
 * A test launcher that records every Launch call and answers it according to its settings: a set
 * failure text, nothing once closed, a really started workload, or a manager without a process.
 * Real workloads get an ObservedManager, which hands its process id to onClose; the others get a
 * CountedManager, which keeps a shared count of live managers. For pmax ravcore commands it can
 * also start a client thread that connects to the workload's pipe and records when it connected
 * and what it read. All records sit behind m_mutex, and the accessors return copies.
 */
#include "RecordingLauncher.h"

#include "engine/TestConfig.h"
#include "platform/posix/LocalPipe.h"

namespace {

// A manager without a process that counts itself, so a test sees that none is left behind.
class CountedManager : public CProcessMgrKLF {
public:
    // The counter is shared, so a manager can outlive the launcher and still decrement it.
    CountedManager(int socket, int index, std::shared_ptr<std::atomic<int>> live)
        : CProcessMgrKLF(CTestConfig::GetInstance()->m_logMutex, socket, index), m_live(std::move(live))
    {
        ++*m_live;
    }
    ~CountedManager() override { --*m_live; }

private:
    std::shared_ptr<std::atomic<int>> m_live;
};

// A started workload's manager that tells the launcher when it is closed.
class ObservedManager : public CProcessMgrKLF {
public:
    ObservedManager(int socket, int core, int thread, std::function<void(pid_t)> onClose)
        : CProcessMgrKLF(CTestConfig::GetInstance()->m_logMutex, socket, core, thread), m_onClose(std::move(onClose))
    {
    }
    void Close() override
    {
        // exchange lets only the first Close call onClose, with the process id read before the
        // base Close runs.
        if (m_onClose && !m_closed.exchange(true))
            m_onClose(ProcessId());
        CProcessMgrKLF::Close();
    }

private:
    std::function<void(pid_t)> m_onClose;
    std::atomic<bool> m_closed{false};
};

bool IsPmaxCommand(const WorkloadCommand& command)
{
    // Matches the 13-word ravcore layout when word 8, the test number, is 6 or 7; for example, a
    // line built with test 6 has "6" at index 8.
    return command.size() == 13 && command[0] == "ravcore" && (command[8] == "6" || command[8] == "7");
}

}  // namespace

RecordingLauncher::~RecordingLauncher()
{
    // Destroying the client threads here stops and joins them while m_mutex and m_clients still
    // exist.
    m_clientThreads.clear();
}

WorkloadStart RecordingLauncher::Launch(const WorkloadSlot& slot, const WorkloadCommand& command, ILogSink* sink)
{
    const int socket = slot.socket;
    const int index = slot.index;
    int launch;
    {
        std::lock_guard lock(m_mutex);
        // The launch number is its place in m_launches, counted from 0, and is what failLaunch,
        // closeAtLaunch and silentLaunch are compared against.
        launch = static_cast<int>(m_launches.size());
        m_launches.push_back({socket, index, command, slot.core, slot.thread});
    }
    std::unique_ptr<CProcessMgrKLF> manager;
    // The failure text is taken before closeAtLaunch is applied: with both set to 2, launch 2
    // still returns failReason, and later launches return neither a manager nor a failure.
    std::string failure = launch == failLaunch && !m_closed ? failReason : std::string();
    if (launch == closeAtLaunch)
        m_closed = true;
    if (launch != failLaunch && !m_closed) {
        if (startProcesses) {
            auto observed = std::make_unique<ObservedManager>(socket, slot.core, slot.thread, onClose);
            observed->m_pLog = sink;
            observed->m_bMessages = 1;
            observed->m_bRedirect = 1;
            if (observed->Open(command))
                manager = std::move(observed);
            else
                failure = observed->LaunchFailure();
            if (manager) {
                std::lock_guard lock(m_mutex);
                m_pids.push_back(manager->ProcessId());
            }
        } else {
            manager = std::make_unique<CountedManager>(socket, index, m_live);
            if (pmaxClients && IsPmaxCommand(command))
                StartClient(launch, socket, index);
        }
    }
    if (onLaunch)
        onLaunch(launch);
    return {std::move(manager), failure};
}

void RecordingLauncher::StartClient(int launch, int socket, int index)
{
    std::lock_guard lock(m_mutex);
    // An index is kept rather than a reference, because later push_backs may move the records.
    const size_t slot = m_clients.size();
    PmaxClientRecord record;
    record.launch = launch;
    m_clients.push_back(record);
    // A silent launch is recorded but never connects, so its record stays unconnected with an
    // empty message.
    if (launch == silentLaunch)
        return;
    const auto folder = platform::RunDirectoryFromEnvironment();
    m_clientThreads.emplace_back([this, slot, folder, name = platform::PipeName(socket, index)](std::stop_token stop) {
        platform::LocalPipeClient client;
        if (client.Connect(folder, name, std::chrono::seconds(30), stop) != 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_clients[slot].connected = true;
            m_clients[slot].connectedAt = std::chrono::steady_clock::now();
        }
        char message[8];
        const auto n = client.Read(message, sizeof message);  // until the pipe closes
        std::lock_guard lock(m_mutex);
        // A negative read result counts as no bytes.
        m_clients[slot].message.assign(message, message + std::max<ssize_t>(n, 0));
        m_clients[slot].messageAt = std::chrono::steady_clock::now();
    });
}

std::vector<LaunchRecord> RecordingLauncher::Launches() const
{
    std::lock_guard lock(m_mutex);
    return m_launches;
}

void RecordingLauncher::ReportLoss(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_losses.push_back(text);
}

std::vector<std::string> RecordingLauncher::Losses() const
{
    std::lock_guard lock(m_mutex);
    return m_losses;
}

std::vector<pid_t> RecordingLauncher::Pids() const
{
    std::lock_guard lock(m_mutex);
    return m_pids;
}

std::vector<PmaxClientRecord> RecordingLauncher::Clients() const
{
    std::lock_guard lock(m_mutex);
    return m_clients;
}

// Polls done every 10 ms and gives false only once the deadline has passed after a failed check.
bool RecordingLauncher::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
