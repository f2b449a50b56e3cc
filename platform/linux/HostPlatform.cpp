/*
 * Builds the Platform for the real host. The topology is read once under root and shared by the
 * processor and service objects. The clock converts system time to 100-nanosecond file time, and
 * the registry starts as an empty key tree.
 */
#include "HostPlatform.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "HostProcessors.h"
#include "HostServiceManager.h"
#include "HostTopology.h"

namespace platform {

namespace {

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeOfUnixEpoch = 116'444'736'000'000'000ull;

class HostClock final : public Clock {
public:
    uint64_t SystemTimeAsFileTime() override
    {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        // Example: one second after the Unix epoch gives kFileTimeOfUnixEpoch plus 10,000,000.
        return kFileTimeOfUnixEpoch +
               static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
    }
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Platform MakeHostPlatform(const std::filesystem::path& root)
{
    return MakeHostPlatform(HostOptions{root, {}});
}

Platform MakeHostPlatform(const HostOptions& options)
{
    std::shared_ptr<const HostTopology> topology;
    // If the topology cannot be read it stays null; HostProcessors and HostServiceManager then
    // fail their queries and device opens.
    if (auto read = HostTopology::Read(options.root))
        topology = std::make_shared<const HostTopology>(std::move(*read));
    std::function<bool()> isPrivileged = options.isPrivileged;
    if (!isPrivileged)
        isPrivileged = [] { return geteuid() == 0; };

    Platform p;
    p.processors = std::make_shared<HostProcessors>(topology);
    p.clock = std::make_shared<HostClock>();
    p.services = std::make_shared<HostServiceManager>(options.root, topology, std::move(isPrivileged));
    p.registry = std::make_shared<KeyTree>();
    return p;
}

}  // namespace platform
