#include "HostPlatform.h"

#include <sched.h>
#include <unistd.h>
#include <cpuid.h>
#include <x86intrin.h>

#include <chrono>
#include <thread>

#include "../WinErrors.h"

namespace platform {

namespace {

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeOfUnixEpoch = 116'444'736'000'000'000ull;

class HostClock final : public Clock {
public:
    uint64_t SystemTimeAsFileTime() override
    {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return kFileTimeOfUnixEpoch +
               static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
    }
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

class HostProcessors final : public Processors {
public:
    explicit HostProcessors(std::filesystem::path root) : m_root(std::move(root)) {}

    bool HasProcessorInformationEx() const override { return false; }
    bool QueryProcessorRelations(std::vector<ProcessorRelation>& out, uint32_t& error) override
    {
        out.clear();
        error = kErrorGenFailure;
        return false;
    }
    uint32_t ActiveProcessorCount() const override
    {
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? static_cast<uint32_t>(n) : 1;
    }
    uint64_t ProcessAffinityMask() override { return ThreadMask(); }
    uint64_t SystemAffinityMask() override
    {
        const uint32_t n = std::min<uint32_t>(ActiveProcessorCount(), 64);
        return n >= 64 ? ~0ull : ((1ull << n) - 1);
    }
    bool SetProcessAffinityMask(uint64_t mask) override { return SetThreadMask(mask); }
    bool SetThreadGroupAffinity(uint16_t group, uint64_t mask) override
    {
        return group == 0 && SetThreadMask(mask);
    }
    bool SetThreadAffinityMask(uint64_t mask) override { return SetThreadMask(mask); }
    CpuidRegs Cpuid(uint32_t leaf, uint32_t subleaf) override
    {
        CpuidRegs r;
        __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
        return r;
    }
    uint64_t ReadTimeStampCounter() override { return __rdtsc(); }

private:
    static uint64_t ThreadMask()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return 0;
        uint64_t mask = 0;
        for (int i = 0; i < 64; ++i)
            if (CPU_ISSET(i, &set))
                mask |= 1ull << i;
        return mask;
    }
    static bool SetThreadMask(uint64_t mask)
    {
        if (!mask)
            return false;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < 64; ++i)
            if (mask & (1ull << i))
                CPU_SET(i, &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }

    std::filesystem::path m_root;
};

class HostServiceManager final : public ServiceManager {
public:
    explicit HostServiceManager(std::filesystem::path root) : m_root(std::move(root)) {}

    uint32_t OpenManager() override { return geteuid() == 0 ? kErrorSuccess : kErrorAccessDenied; }
    // The host's register devices come with the kernel: there is nothing to register.
    uint32_t CreateKernelService(const std::string&, const std::string&) override { return kErrorServiceExists; }
    uint32_t OpenExistingService(const std::string&) override { return kErrorSuccess; }
    uint32_t StartService(const std::string&) override
    {
        std::error_code ec;
        return std::filesystem::exists(m_root / "dev/cpu/0/msr", ec) ? kErrorServiceAlreadyRunning
                                                                     : kErrorFileNotFound;
    }
    std::unique_ptr<Device> OpenDevice(const std::string&, uint32_t& error) override
    {
        error = kErrorFileNotFound;
        return nullptr;
    }

private:
    std::filesystem::path m_root;
};

}  // namespace

Platform MakeHostPlatform(const std::filesystem::path& root)
{
    Platform p;
    p.processors = std::make_shared<HostProcessors>(root);
    p.clock = std::make_shared<HostClock>();
    p.services = std::make_shared<HostServiceManager>(root);
    p.registry = std::make_shared<KeyTree>();
    return p;
}

}  // namespace platform
