#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../Clock.h"
#include "../Device.h"
#include "../KeyTree.h"
#include "../Platform.h"
#include "../Processors.h"
#include "../ServiceManager.h"

namespace platform::sim {

class SimMachine;

enum class RegisterScope { Thread, Core, Package };

struct SimLogicalProcessor {
    int socket = 0;
    int core = 0;    // core number within the socket
    int thread = 0;  // thread number within the core
    uint16_t group = 0;
    int bit = 0;
    uint32_t apicId = 0;
};

// A built-in machine: its layout, its CPUID answers and the registers it starts with.
struct MachineProfile {
    std::string name;
    std::string description;
    uint32_t signature = 0;      // CPUID leaf 1 EAX
    int sockets = 1;
    int coresPerSocket = 1;
    int threadsPerCore = 1;
    uint64_t tscHz = 2'100'000'000;
    // Filled by FinishLayout() unless the profile lays processors out itself.
    std::vector<SimLogicalProcessor> processors;
    // CPUID of one logical processor.
    std::function<CpuidRegs(const SimMachine&, int lp, uint32_t leaf, uint32_t subleaf)> cpuid;
    // Defines registers, PCI functions and register blocks on a new machine.
    std::function<void(SimMachine&)> seed;
};

// Numbers the logical processors socket by socket, the threads of a core adjacent, one
// processor group per socket while a socket fits in 64 bits; APIC ids leave a gap above
// the last core of each socket.
void FinishLayout(MachineProfile& profile);

// Where a request stops in the service manager's sequence, for injected failures.
enum class ServiceStep { OpenManager, CreateService, OpenExistingService, StartService, OpenDevice };

struct RecordedRequest {
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t outSize = 0;
    int processor = -1;  // logical processor the calling thread ran on
};

// The simulated server behind every platform interface: processors, groups, affinity,
// CPUID, the time-stamp counter and the clock, the driver service and its device, the
// registry, MSR banks, PCI configuration space and physical memory.
// Hooks run with the machine locked; they may use any method of the machine.
class SimMachine : public Processors, public Clock, public ServiceManager,
                   public std::enable_shared_from_this<SimMachine> {
public:
    using MsrReadHook = std::function<bool(SimMachine&, int lp, uint64_t& value)>;
    using MsrWriteHook = std::function<bool(SimMachine&, int lp, uint64_t value)>;
    using PciReadHook = std::function<uint32_t(SimMachine&, uint32_t stored)>;
    using PciWriteHook = std::function<void(SimMachine&, uint32_t value, uint32_t& stored)>;
    using PhysicalReadHook = std::function<uint64_t(SimMachine&, uint64_t offset, int width)>;
    using PhysicalWriteHook = std::function<void(SimMachine&, uint64_t offset, int width, uint64_t value)>;
    using Ticker = std::function<void(SimMachine&, uint64_t elapsedUs)>;
    using RequestHook = std::function<void(uint32_t code)>;

    static constexpr uint64_t kStartFileTime = 134'116'992'000'000'000ull;  // 2026-01-01 00:00 UTC
    static constexpr uint8_t kJunkByte = 0xA5;

    explicit SimMachine(MachineProfile profile);
    ~SimMachine() override;

    const MachineProfile& Profile() const { return m_profile; }
    int ProcessorCount() const { return static_cast<int>(m_profile.processors.size()); }
    const SimLogicalProcessor& Processor(int lp) const { return m_profile.processors.at(lp); }
    // The logical processor with that group and bit, or -1.
    int ProcessorAt(uint16_t group, int bit) const;

    // ---- clock ----
    uint64_t NowMicroseconds() const;
    // Moves simulated time on and runs every ticker.
    void AdvanceMicroseconds(uint64_t us);
    void AddTicker(Ticker ticker);
    // From now on simulated time follows the real clock: every access first moves time on
    // by what really passed (and runs the tickers), and Sleep really sleeps.
    void FollowRealTime();
    bool FollowsRealTime() const override;

    // ---- MSRs ----
    // A register that exists; `writable` bits take written values, `writeOneToClear` bits
    // are cleared by writing 1, the rest keep their value.
    void DefineMsr(uint32_t msr, RegisterScope scope, uint64_t initial = 0, uint64_t writable = ~0ull,
                   uint64_t writeOneToClear = 0);
    void SetMsrHooks(uint32_t msr, MsrReadHook read, MsrWriteHook write = {});
    bool HasMsr(uint32_t msr) const;
    // Stored value of the register instance that `lp` sees (tests and hooks).
    uint64_t GetMsr(int lp, uint32_t msr) const;
    void SetMsr(int lp, uint32_t msr, uint64_t value);
    // What an RDMSR/WRMSR on `lp` does: false for unknown registers.
    bool ExecuteReadMsr(int lp, uint32_t msr, uint64_t& value);
    bool ExecuteWriteMsr(int lp, uint32_t msr, uint64_t value);

    // ---- PCI configuration space ----
    // A present function: 4 KiB of configuration space, vendor/device id in dword 0.
    void AddPciFunction(uint32_t bus, uint32_t device, uint32_t function, uint32_t vendorDevice);
    bool HasPciFunction(uint32_t bus, uint32_t device, uint32_t function) const;
    void SetPciDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value);
    uint32_t GetPciDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset) const;
    void SetPciHooks(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, PciReadHook read,
                     PciWriteHook write = {});
    // Absent functions read all ones; writes to them are dropped.
    uint32_t ExecuteReadPci(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset);
    void ExecuteWritePci(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value);

    // ---- physical memory ----
    // The memory-mapped configuration window: bus << 20 | device << 15 | function << 12 | offset.
    void SetConfigWindow(uint64_t base, uint32_t busCount);
    // A device register block of `size` bytes, zero-filled.
    void AddRegisterBlock(uint64_t base, uint64_t size, PhysicalReadHook read = {}, PhysicalWriteHook write = {});
    void SetBlockValue(uint64_t address, int width, uint64_t value);
    // False for addresses that nothing decodes.
    bool ExecuteReadPhysical(uint64_t address, int width, uint64_t& value);
    bool ExecuteWritePhysical(uint64_t address, int width, uint64_t value);
    // Physical reads below 1 MiB, which no device of ours decodes.
    uint64_t LowPhysicalReads() const;

    // ---- driver device and service ----
    void FailServiceStep(ServiceStep step, uint32_t error);
    void ClearServiceFailures();
    bool ServiceRegistered() const;
    bool ServiceRunning() const;
    std::string ServiceDriverPath() const;
    void SetRequestHook(RequestHook hook);  // runs before each device request, unlocked
    void SetRecordRequests(bool on);
    std::vector<RecordedRequest> RecordedRequests() const;
    uint64_t RequestCount() const;
    bool HandleRequest(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                       uint32_t& bytesReturned);
    const std::shared_ptr<KeyTree>& Registry() const { return m_registry; }

    // Models that profiles install (processor dynamics, memory subsystem, ...) keep their
    // state here, so tests and the live coupling reach them through the machine.
    void Attach(const std::string& key, std::shared_ptr<void> model);
    template <class T>
    std::shared_ptr<T> Attached(const std::string& key) const
    {
        return std::static_pointer_cast<T>(AttachedRaw(key));
    }

    // The logical processor the calling thread runs on: the lowest processor its affinity allows.
    int CurrentProcessor() const;

    // ---- Processors ----
    bool HasProcessorInformationEx() const override { return m_hasProcessorInformationEx; }
    void SetHasProcessorInformationEx(bool has) { m_hasProcessorInformationEx = has; }
    bool QueryProcessorRelations(std::vector<ProcessorRelation>& out, uint32_t& error) override;
    // Replaces the records the system reports (tests of odd layouts).
    void OverrideProcessorRelations(std::vector<ProcessorRelation> records);
    uint32_t ActiveProcessorCount() const override;
    uint64_t ProcessAffinityMask() override;
    uint64_t SystemAffinityMask() override;
    bool SetProcessAffinityMask(uint64_t mask) override;
    bool SetThreadGroupAffinity(uint16_t group, uint64_t mask) override;
    bool SetThreadAffinityMask(uint64_t mask) override;
    CpuidRegs Cpuid(uint32_t leaf, uint32_t subleaf) override;
    CpuidRegs CpuidOn(int lp, uint32_t leaf, uint32_t subleaf) const;
    uint64_t ReadTimeStampCounter() override;

    // ---- Clock ----
    uint64_t SystemTimeAsFileTime() override;
    void Sleep(std::chrono::milliseconds duration) override;

    // ---- ServiceManager ----
    uint32_t OpenManager() override;
    uint32_t CreateKernelService(const std::string& name, const std::string& driverPath) override;
    uint32_t OpenExistingService(const std::string& name) override;
    uint32_t StartService(const std::string& name) override;
    std::unique_ptr<Device> OpenDevice(const std::string& path, uint32_t& error) override;

private:
    struct MsrDef {
        RegisterScope scope = RegisterScope::Thread;
        uint64_t initial = 0;
        uint64_t writable = ~0ull;
        uint64_t writeOneToClear = 0;
        MsrReadHook read;
        MsrWriteHook write;
        std::vector<uint64_t> values;  // one per scope instance
    };
    struct PciFunction {
        std::array<uint32_t, 1024> dwords{};
        std::map<uint32_t, std::pair<PciReadHook, PciWriteHook>> hooks;
    };
    struct RegisterBlock {
        uint64_t base = 0;
        std::vector<uint8_t> bytes;
        PhysicalReadHook read;
        PhysicalWriteHook write;
    };
    struct ThreadAffinity {
        uint16_t group = 0;
        uint64_t mask = 0;
    };

    size_t ScopeInstance(const MsrDef& def, int lp) const;
    uint64_t GroupMask(uint16_t group) const;
    uint16_t GroupCount() const;
    static uint32_t PciKey(uint32_t bus, uint32_t device, uint32_t function);
    RegisterBlock* FindBlock(uint64_t address, int width);
    // Bus, device, function and offset of a configuration-window address.
    std::optional<std::array<uint32_t, 4>> InConfigWindow(uint64_t address, int width) const;
    uint32_t InjectedFailure(ServiceStep step) const;
    void CatchUpWithRealTime();
    std::shared_ptr<void> AttachedRaw(const std::string& key) const;

    MachineProfile m_profile;
    mutable std::recursive_mutex m_mutex;
    uint64_t m_nowUs = 0;
    std::vector<Ticker> m_tickers;
    bool m_realTime = false;
    std::chrono::steady_clock::time_point m_realTimeBase;
    uint64_t m_realTimeBaseUs = 0;
    std::unordered_map<uint32_t, MsrDef> m_msrs;
    std::unordered_map<uint32_t, PciFunction> m_pci;
    uint64_t m_configWindowBase = 0;
    uint32_t m_configWindowBuses = 0;
    std::vector<RegisterBlock> m_blocks;
    uint64_t m_lowPhysicalReads = 0;

    bool m_hasProcessorInformationEx = true;
    bool m_relationsOverridden = false;
    std::vector<ProcessorRelation> m_relations;
    uint64_t m_processAffinity = 0;
    std::map<std::thread::id, ThreadAffinity> m_threadAffinity;

    std::map<ServiceStep, uint32_t> m_serviceFailures;
    bool m_serviceRegistered = false;
    bool m_serviceRunning = false;
    std::string m_serviceName;
    std::string m_driverPath;
    RequestHook m_requestHook;
    bool m_recordRequests = false;
    std::vector<RecordedRequest> m_recorded;
    uint64_t m_requestCount = 0;
    std::shared_ptr<KeyTree> m_registry;
    std::map<std::string, std::shared_ptr<void>> m_attachments;
};

// A platform whose every interface is the machine.
Platform MakePlatform(const std::shared_ptr<SimMachine>& machine);

}  // namespace platform::sim
