/*
 * Simulates a whole machine behind the platform interfaces: a processor layout derived from the
 * profile, a microsecond clock with tickers, MSRs, PCI configuration space, physical memory, a
 * kernel-service manager and thread affinity. A device from OpenDevice sends control requests to
 * HandleRequest, which takes the processor from the calling thread's affinity and dispatches to
 * the same Execute paths tests can call directly. One mutex guards all state; methods also call
 * each other while holding it, as HandleRequest does into ExecuteReadMsr, so it must let the same
 * thread lock again. Hooks and tickers run under that lock; only the request hook does not.
 */
#include "SimMachine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "../DriverRequests.h"
#include "../WinErrors.h"

namespace platform::sim {

namespace {

// Physical reads below this address are counted by ExecuteReadPhysical.
constexpr uint64_t kLowPhysicalLimit = 0x100000;

// Device handed out by OpenDevice; it forwards every control request to the machine and holds a
// shared reference, so the machine outlives any open device.
class SimDevice final : public Device {
public:
    explicit SimDevice(std::shared_ptr<SimMachine> machine) : m_machine(std::move(machine)) {}
    bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t& bytesReturned) override
    {
        return m_machine->HandleRequest(code, in, inSize, out, outSize, bytesReturned);
    }

private:
    std::shared_ptr<SimMachine> m_machine;
};

uint64_t WidthMask(int width)
{
    // Width is in bytes; 8 and above return all ones because shifting a 64-bit value by 64 is
    // undefined. Width 2 gives 0xFFFF.
    return width >= 8 ? ~0ull : ((1ull << (8 * width)) - 1);
}

}  // namespace

// Rebuilds the processor list in socket, core, thread order. When a socket has at most 64
// processors each socket is its own group with bits counted from 0 within it; otherwise processors
// fill groups of 64 in overall order. With 56 per socket, socket 1, core 0, thread 1 is group 1,
// bit 1.
void FinishLayout(MachineProfile& profile)
{
    profile.processors.clear();
    const int perSocket = profile.coresPerSocket * profile.threadsPerCore;
    const bool socketPerGroup = perSocket <= 64;
    // APIC ids: thread bits, then core bits rounded up to a power of two, then the package.
    const int threadBits = std::bit_width(static_cast<unsigned>(profile.threadsPerCore - 1));
    const int coreBits = std::bit_width(static_cast<unsigned>(profile.coresPerSocket));  // one spare core id at least
    int index = 0;
    for (int s = 0; s < profile.sockets; ++s) {
        for (int c = 0; c < profile.coresPerSocket; ++c) {
            for (int t = 0; t < profile.threadsPerCore; ++t, ++index) {
                SimLogicalProcessor lp;
                lp.socket = s;
                lp.core = c;
                lp.thread = t;
                if (socketPerGroup) {
                    lp.group = static_cast<uint16_t>(s);
                    lp.bit = c * profile.threadsPerCore + t;
                } else {
                    lp.group = static_cast<uint16_t>(index / 64);
                    lp.bit = index % 64;
                }
                // Odd core numbers skip one id so that the ids have gaps, as on real parts.
                const uint32_t coreId = static_cast<uint32_t>(c + c / 2);
                // Must match PackageShift and ThreadBits in SimCpuid.cpp. Example for 28 cores and
                // 2 threads: socket 1, core 3, thread 1 has core id 4 and APIC id 1<<7 | 4<<1 | 1
                // = 137; core 27 gets id 40, which needs six bits while bit_width(28) is five,
                // hence the extra bit.
                lp.apicId = (static_cast<uint32_t>(s) << (threadBits + coreBits + 1)) | (coreId << threadBits) |
                            static_cast<uint32_t>(t);
                profile.processors.push_back(lp);
            }
        }
    }
}

// The layout is computed only when the profile brings none; the seed runs last so it sees the
// processors and the process affinity and can define registers, PCI functions and blocks on this
// machine.
SimMachine::SimMachine(MachineProfile profile) : m_profile(std::move(profile)), m_registry(std::make_shared<KeyTree>())
{
    if (m_profile.processors.empty())
        FinishLayout(m_profile);
    m_processAffinity = GroupMask(0);
    if (m_profile.seed)
        m_profile.seed(*this);
}

SimMachine::~SimMachine() = default;

// Linear search for the processor at a group and bit; -1 when none.
int SimMachine::ProcessorAt(uint16_t group, int bit) const
{
    for (int i = 0; i < ProcessorCount(); ++i)
        if (m_profile.processors[i].group == group && m_profile.processors[i].bit == bit)
            return i;
    return -1;
}

// ---------------- clock ----------------

uint64_t SimMachine::NowMicroseconds() const
{
    std::lock_guard lock(m_mutex);
    // Catching up moves the clock and runs tickers, so even this const read can change state.
    const_cast<SimMachine*>(this)->CatchUpWithRealTime();
    return m_nowUs;
}

// From here the simulated clock follows steady_clock, starting from the current simulated time.
void SimMachine::FollowRealTime()
{
    std::lock_guard lock(m_mutex);
    m_realTime = true;
    m_realTimeBase = std::chrono::steady_clock::now();
    m_realTimeBaseUs = m_nowUs;
}

bool SimMachine::FollowsRealTime() const
{
    std::lock_guard lock(m_mutex);
    return m_realTime;
}

// Caller holds the lock. The clock only moves forward: if AdvanceMicroseconds pushed it past real
// time, nothing happens until real time overtakes it. Example: following from simulated 500 us,
// 2000 us of real time later the target is 2500 and tickers receive a step of 2000.
void SimMachine::CatchUpWithRealTime()
{
    if (!m_realTime)
        return;
    const auto real = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                            m_realTimeBase);
    const uint64_t target = m_realTimeBaseUs + static_cast<uint64_t>(real.count());
    if (target <= m_nowUs)
        return;
    const uint64_t step = target - m_nowUs;
    m_nowUs = target;
    for (auto& ticker : m_tickers)
        ticker(*this, step);
}

// Runs every ticker with the step under the lock, also in real-time mode, where this puts the
// clock ahead of real time.
void SimMachine::AdvanceMicroseconds(uint64_t us)
{
    std::lock_guard lock(m_mutex);
    m_nowUs += us;
    for (auto& ticker : m_tickers)
        ticker(*this, us);
}

void SimMachine::AddTicker(Ticker ticker)
{
    std::lock_guard lock(m_mutex);
    m_tickers.push_back(std::move(ticker));
}

uint64_t SimMachine::SystemTimeAsFileTime()
{
    std::lock_guard lock(m_mutex);
    CatchUpWithRealTime();
    // File times count 100 ns units, so each microsecond adds 10 to kStartFileTime.
    return kStartFileTime + m_nowUs * 10;
}

// In real-time mode the thread really sleeps and the clock catches up on the next read; otherwise
// simulated time jumps and tickers run at once.
void SimMachine::Sleep(std::chrono::milliseconds duration)
{
    if (FollowsRealTime())
        std::this_thread::sleep_for(duration);
    else
        AdvanceMicroseconds(static_cast<uint64_t>(duration.count()) * 1000);
}

// tscHz is divided by a million first, so any part below 1 MHz is dropped: 2'400'000'000 Hz gives
// 2400 ticks per microsecond.
uint64_t SimMachine::ReadTimeStampCounter()
{
    std::lock_guard lock(m_mutex);
    CatchUpWithRealTime();
    // Whole-microsecond resolution keeps the arithmetic exact for tests.
    return m_nowUs * (m_profile.tscHz / 1'000'000);
}

// ---------------- MSRs ----------------

size_t SimMachine::ScopeInstance(const MsrDef& def, int lp) const
{
    // Maps a processor to the storage slot of a register's scope; DefineMsr sizes the values to
    // match. Example with 28 cores per socket: socket 1, core 3 is core slot 31 and package slot
    // 1.
    const auto& p = m_profile.processors.at(lp);
    switch (def.scope) {
    case RegisterScope::Thread: return static_cast<size_t>(lp);
    case RegisterScope::Core: return static_cast<size_t>(p.socket * m_profile.coresPerSocket + p.core);
    case RegisterScope::Package: return static_cast<size_t>(p.socket);
    }
    return 0;
}

void SimMachine::DefineMsr(uint32_t msr, RegisterScope scope, uint64_t initial, uint64_t writable,
                           uint64_t writeOneToClear)
{
    std::lock_guard lock(m_mutex);
    MsrDef def;
    def.scope = scope;
    def.initial = initial;
    def.writable = writable;
    def.writeOneToClear = writeOneToClear;
    // One value per processor, per core or per socket, matching ScopeInstance.
    size_t count = scope == RegisterScope::Thread ? m_profile.processors.size()
                   : scope == RegisterScope::Core ? static_cast<size_t>(m_profile.sockets * m_profile.coresPerSocket)
                                                  : static_cast<size_t>(m_profile.sockets);
    def.values.assign(count, initial);
    // Redefining resets every value to initial but keeps hooks set earlier.
    auto it = m_msrs.find(msr);
    if (it != m_msrs.end()) {
        def.read = std::move(it->second.read);
        def.write = std::move(it->second.write);
    }
    m_msrs[msr] = std::move(def);
}

void SimMachine::SetMsrHooks(uint32_t msr, MsrReadHook read, MsrWriteHook write)
{
    std::lock_guard lock(m_mutex);
    // map::at throws for an MSR not yet defined, so DefineMsr must come first.
    auto& def = m_msrs.at(msr);
    def.read = std::move(read);
    def.write = std::move(write);
}

bool SimMachine::HasMsr(uint32_t msr) const
{
    std::lock_guard lock(m_mutex);
    return m_msrs.count(msr) != 0;
}

uint64_t SimMachine::GetMsr(int lp, uint32_t msr) const
{
    std::lock_guard lock(m_mutex);
    // Direct access for tests: no hooks, no masks, and out_of_range for an unknown MSR or
    // processor.
    const auto& def = m_msrs.at(msr);
    return def.values.at(ScopeInstance(def, lp));
}

void SimMachine::SetMsr(int lp, uint32_t msr, uint64_t value)
{
    std::lock_guard lock(m_mutex);
    auto& def = m_msrs.at(msr);
    def.values.at(ScopeInstance(def, lp)) = value;
}

bool SimMachine::ExecuteReadMsr(int lp, uint32_t msr, uint64_t& value)
{
    std::lock_guard lock(m_mutex);
    auto it = m_msrs.find(msr);
    // Unknown MSRs and out-of-range processors fail the access instead of throwing.
    if (it == m_msrs.end() || lp < 0 || lp >= ProcessorCount())
        return false;
    CatchUpWithRealTime();
    // A read hook supplies both the value and the result; the stored values are not consulted.
    if (it->second.read)
        return it->second.read(*this, lp, value);
    value = it->second.values[ScopeInstance(it->second, lp)];
    return true;
}

bool SimMachine::ExecuteWriteMsr(int lp, uint32_t msr, uint64_t value)
{
    std::lock_guard lock(m_mutex);
    auto it = m_msrs.find(msr);
    if (it == m_msrs.end() || lp < 0 || lp >= ProcessorCount())
        return false;
    auto& def = it->second;
    // A write hook replaces the masking below and decides alone what is stored.
    if (def.write)
        return def.write(*this, lp, value);
    uint64_t& cell = def.values[ScopeInstance(def, lp)];
    // Bits outside both masks are read-only, writable bits take the new value, and
    // write-one-to-clear bits clear on 1 and stay on 0. Example: writable 0x0F, clear mask 0x10,
    // cell 0x13: value 0x05 gives 0x15, value 0x15 gives 0x05.
    const uint64_t kept = cell & ~def.writable & ~def.writeOneToClear;
    const uint64_t written = value & def.writable & ~def.writeOneToClear;
    const uint64_t stillSet = cell & def.writeOneToClear & ~value;
    cell = kept | written | stillSet;
    return true;
}

// ---------------- PCI ----------------

uint32_t SimMachine::PciKey(uint32_t bus, uint32_t device, uint32_t function)
{
    // Bus, device and function fold into 16 bits; the masks make out-of-range numbers alias
    // another function, and HasPciFunction and the Execute paths check the ranges before building
    // a key. Bus 1, device 2, function 3 gives 0x0113.
    return ((bus & 0xFF) << 8) | ((device & 0x1F) << 3) | (function & 0x7);
}

void SimMachine::AddPciFunction(uint32_t bus, uint32_t device, uint32_t function, uint32_t vendorDevice)
{
    std::lock_guard lock(m_mutex);
    // Re-adding a function clears its dwords but keeps any hooks on it; dword 0 holds the vendor
    // and device ids.
    auto& fn = m_pci[PciKey(bus, device, function)];
    fn.dwords.fill(0);
    fn.dwords[0] = vendorDevice;
}

bool SimMachine::HasPciFunction(uint32_t bus, uint32_t device, uint32_t function) const
{
    std::lock_guard lock(m_mutex);
    return bus < 256 && device < 32 && function < 8 && m_pci.count(PciKey(bus, device, function));
}

void SimMachine::SetPciDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value)
{
    std::lock_guard lock(m_mutex);
    // Direct access for tests, bypassing hooks; the offset rounds down to its dword, and an
    // unknown function or an offset past the space throws.
    m_pci.at(PciKey(bus, device, function)).dwords.at(offset / 4) = value;
}

uint32_t SimMachine::GetPciDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset) const
{
    std::lock_guard lock(m_mutex);
    return m_pci.at(PciKey(bus, device, function)).dwords.at(offset / 4);
}

void SimMachine::SetPciHooks(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, PciReadHook read,
                             PciWriteHook write)
{
    std::lock_guard lock(m_mutex);
    // Hooks are keyed by the dword-aligned offset; read first, write second, and an empty function
    // leaves that direction unhooked.
    m_pci.at(PciKey(bus, device, function)).hooks[offset & ~3u] = {std::move(read), std::move(write)};
}

uint32_t SimMachine::ExecuteReadPci(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset)
{
    std::lock_guard lock(m_mutex);
    CatchUpWithRealTime();
    // Out-of-range addresses and absent functions read as all ones, like an empty slot on the bus.
    if (bus > 255 || device > 31 || function > 7 || offset > 4095)
        return 0xFFFFFFFFu;
    auto it = m_pci.find(PciKey(bus, device, function));
    if (it == m_pci.end())
        return 0xFFFFFFFFu;
    const uint32_t aligned = offset & ~3u;
    // Indexing is unchecked here, so the dword array must cover the full 4096 bytes the offset
    // check allows.
    uint32_t stored = it->second.dwords[aligned / 4];
    auto hook = it->second.hooks.find(aligned);
    if (hook != it->second.hooks.end() && hook->second.first)
        stored = hook->second.first(*this, stored);
    return stored;
}

void SimMachine::ExecuteWritePci(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value)
{
    std::lock_guard lock(m_mutex);
    if (bus > 255 || device > 31 || function > 7 || offset > 4095)
        return;
    auto it = m_pci.find(PciKey(bus, device, function));
    if (it == m_pci.end())
        return;
    const uint32_t aligned = offset & ~3u;
    uint32_t& stored = it->second.dwords[aligned / 4];
    auto hook = it->second.hooks.find(aligned);
    if (hook != it->second.hooks.end() && hook->second.second)
        hook->second.second(*this, value, stored);
    else
        stored = value;
}

// ---------------- physical memory ----------------

void SimMachine::SetConfigWindow(uint64_t base, uint32_t busCount)
{
    std::lock_guard lock(m_mutex);
    // Memory-mapped configuration layout: 1 MiB per bus from base; a bus count of 0 turns the
    // window off.
    m_configWindowBase = base;
    m_configWindowBuses = busCount;
}

void SimMachine::AddRegisterBlock(uint64_t base, uint64_t size, PhysicalReadHook read, PhysicalWriteHook write)
{
    std::lock_guard lock(m_mutex);
    RegisterBlock block;
    block.base = base;
    // Blocks start zeroed; without hooks, reads and writes go straight to these bytes.
    block.bytes.assign(size, 0);
    block.read = std::move(read);
    block.write = std::move(write);
    m_blocks.push_back(std::move(block));
}

SimMachine::RegisterBlock* SimMachine::FindBlock(uint64_t address, int width)
{
    // The first added block that holds the whole access wins; an access straddling two blocks
    // matches none.
    for (auto& b : m_blocks)
        if (address >= b.base && address + width <= b.base + b.bytes.size())
            return &b;
    return nullptr;
}

void SimMachine::SetBlockValue(uint64_t address, int width, uint64_t value)
{
    std::lock_guard lock(m_mutex);
    RegisterBlock* b = FindBlock(address, width);
    if (!b)
        throw std::out_of_range("no register block at that address");
    // Stores the low width bytes of value without calling the write hook.
    std::memcpy(b->bytes.data() + (address - b->base), &value, static_cast<size_t>(width));
}

std::optional<std::array<uint32_t, 4>> SimMachine::InConfigWindow(uint64_t address, int width) const
{
    // Outside the window, or with no window, the address goes to the register blocks instead.
    if (!m_configWindowBuses || address < m_configWindowBase ||
        address + width > m_configWindowBase + (static_cast<uint64_t>(m_configWindowBuses) << 20))
        return std::nullopt;
    // Example: rel 0x30A104 is bus 3, device 1, function 2, offset 0x104. The check covers the
    // whole window, so an access can pass here and still cross into the next function.
    const uint64_t rel = address - m_configWindowBase;
    return std::array<uint32_t, 4>{static_cast<uint32_t>(rel >> 20), static_cast<uint32_t>((rel >> 15) & 0x1F),
                                   static_cast<uint32_t>((rel >> 12) & 0x7), static_cast<uint32_t>(rel & 0xFFF)};
}

bool SimMachine::ExecuteReadPhysical(uint64_t address, int width, uint64_t& value)
{
    std::lock_guard lock(m_mutex);
    // Counted before the access is resolved, so failing reads count too.
    if (address < kLowPhysicalLimit)
        ++m_lowPhysicalReads;
    if (const auto at = InConfigWindow(address, width)) {
        const auto [bus, device, function, offset] = *at;
        // Assemble from whole dwords so that narrow and wide reads see the same bytes.
        uint8_t bytes[16];
        // Up to four dwords from the aligned start cover any width up to 8 at any alignment; each
        // goes through ExecuteReadPci, so read hooks apply.
        const uint32_t first = offset & ~3u;
        for (uint32_t i = 0; i < 4 && first + 4 * i < 4096; ++i) {
            uint32_t d = ExecuteReadPci(bus, device, function, first + 4 * i);
            std::memcpy(bytes + 4 * i, &d, 4);
        }
        // An access crossing the end of the function's 4 KiB space fails, as offset 0xFFE with
        // width 4 does, although the window check let it through.
        if (offset + width > 4096)
            return false;
        value = 0;
        std::memcpy(&value, bytes + (offset - first), static_cast<size_t>(width));
        return true;
    }
    if (RegisterBlock* b = FindBlock(address, width)) {
        // Brings the clock up to date so block read hooks see current time; the configuration path
        // does this inside ExecuteReadPci.
        CatchUpWithRealTime();
        const uint64_t off = address - b->base;
        if (b->read) {
            // Hook results are cut to the access width.
            value = b->read(*this, off, width) & WidthMask(width);
        } else {
            value = 0;
            std::memcpy(&value, b->bytes.data() + off, static_cast<size_t>(width));
        }
        return true;
    }
    return false;
}

bool SimMachine::ExecuteWritePhysical(uint64_t address, int width, uint64_t value)
{
    std::lock_guard lock(m_mutex);
    // Bits above the width are dropped before either path sees the value.
    value &= WidthMask(width);
    if (const auto at = InConfigWindow(address, width)) {
        const auto [bus, device, function, offset] = *at;
        if (offset + width > 4096)
            return false;
        // Read-modify-write of the dwords the access covers.
        for (int i = 0; i < width;) {
            // Each piece stays within one dword: offset 0x102 width 4 writes bytes 2-3 of dword
            // 0x100, then bytes 0-1 of dword 0x104. Each piece reads its dword through the read
            // hook and writes it back through the write hook, so hooked registers see a read
            // before every write.
            const uint32_t at = offset + static_cast<uint32_t>(i);
            const uint32_t aligned = at & ~3u;
            const int shift = static_cast<int>(at - aligned);
            const int n = std::min(width - i, 4 - shift);
            const uint64_t part = (value >> (8 * i)) & WidthMask(n);
            uint32_t d = ExecuteReadPci(bus, device, function, aligned);
            const uint32_t mask = static_cast<uint32_t>(WidthMask(n) << (8 * shift));
            d = (d & ~mask) | (static_cast<uint32_t>(part << (8 * shift)) & mask);
            ExecuteWritePci(bus, device, function, aligned, d);
            i += n;
        }
        return true;
    }
    if (RegisterBlock* b = FindBlock(address, width)) {
        const uint64_t off = address - b->base;
        // A write hook gets the offset within the block, the width and the masked value; the block
        // bytes are then left to it.
        if (b->write)
            b->write(*this, off, width, value);
        else
            std::memcpy(b->bytes.data() + off, &value, static_cast<size_t>(width));
        return true;
    }
    return false;
}

uint64_t SimMachine::LowPhysicalReads() const
{
    std::lock_guard lock(m_mutex);
    return m_lowPhysicalReads;
}

// ---------------- driver device ----------------

void SimMachine::SetRequestHook(RequestHook hook)
{
    std::lock_guard lock(m_mutex);
    m_requestHook = std::move(hook);
}

void SimMachine::SetRecordRequests(bool on)
{
    std::lock_guard lock(m_mutex);
    m_recordRequests = on;
    // Turning recording on or off discards what was recorded.
    m_recorded.clear();
}

std::vector<RecordedRequest> SimMachine::RecordedRequests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so tests can inspect it while requests continue.
    return m_recorded;
}

uint64_t SimMachine::RequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requestCount;
}

// Every request is counted and, when recording, logged with the processor that will serve it,
// before its inputs are checked. bytesReturned stays 0 on any failure.
bool SimMachine::HandleRequest(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                               uint32_t& bytesReturned)
{
    RequestHook hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_requestHook;
    }
    if (hook)
        hook(code);  // unlocked: a test may hold this thread here while another one runs

    std::lock_guard lock(m_mutex);
    ++m_requestCount;
    const auto* input = static_cast<const uint8_t*>(in);
    auto* output = static_cast<uint8_t*>(out);
    // The calling thread's affinity picks the processor, so MSR accesses land on that processor's
    // registers.
    const int processor = CurrentProcessor();
    if (m_recordRequests) {
        RecordedRequest r;
        r.code = code;
        if (input)
            r.input.assign(input, input + inSize);
        r.outSize = outSize;
        r.processor = processor;
        m_recorded.push_back(std::move(r));
    }
    bytesReturned = 0;
    switch (code) {
    // Input: the MSR index in the first 4 bytes; output: the 8-byte value.
    case driver::kReadMsr: {
        if (inSize < 4 || outSize < 8 || !input || !output)
            return false;
        uint64_t value = 0;
        if (!ExecuteReadMsr(processor, driver::Le32(input), value))
            return false;
        std::memcpy(output, &value, 8);
        bytesReturned = 8;
        return true;
    }
    case driver::kWriteMsr: {
        if (inSize < 12 || !input)
            return false;
        // Input: the MSR index, then the low and the high 32 bits of the value.
        const uint64_t value = driver::Le32(input + 4) | (static_cast<uint64_t>(driver::Le32(input + 8)) << 32);
        return ExecuteWriteMsr(processor, driver::Le32(input), value);
    }
    case driver::kReadPciConfig: {
        if (inSize < 16 || outSize < 4 || !input || !output)
            return false;
        // Input: bus, device, function and offset as 32-bit fields. Succeeds even for absent
        // functions, which read as all ones.
        const uint32_t value = ExecuteReadPci(driver::Le32(input), driver::Le32(input + 4), driver::Le32(input + 8), driver::Le32(input + 12));
        std::memcpy(output, &value, 4);
        bytesReturned = 4;
        return true;
    }
    case driver::kWritePciConfig: {
        if (inSize < 20 || !input)
            return false;
        // Succeeds whether or not the function exists.
        ExecuteWritePci(driver::Le32(input), driver::Le32(input + 4), driver::Le32(input + 8), driver::Le32(input + 12), driver::Le32(input + 16));
        return true;
    }
    default: break;
    }
    // Remaining codes may name a physical read or write of a given width; the first 8 input bytes
    // hold the address.
    const driver::PhysicalRequest* request = driver::PhysicalRequestOf(code);
    if (!request)
        return false;  // unknown request
    const int width = request->width;
    const bool isWrite = request->write;
    if (!input || inSize < 8)
        return false;
    const uint64_t address = driver::Le64(input);
    if (!isWrite) {
        if (outSize < 8 || !output)
            return false;
        uint64_t value = 0;
        if (!ExecuteReadPhysical(address, width, value))
            return false;
        // The driver copies a whole 8-byte slot; what lies beyond the width is not ours.
        std::memset(output, kJunkByte, 8);
        std::memcpy(output, &value, static_cast<size_t>(width));
        bytesReturned = 8;
        return true;
    }
    // The value follows the address: 8 bytes for width 8, else 4 bytes, of which the width mask
    // later keeps the low bytes.
    const uint32_t need = width == 8 ? 16 : 12;
    if (inSize < need)
        return false;
    const uint64_t value = width == 8 ? driver::Le64(input + 8) : driver::Le32(input + 8);
    return ExecuteWritePhysical(address, width, value);
}

// ---------------- service manager ----------------

void SimMachine::FailServiceStep(ServiceStep step, uint32_t error)
{
    std::lock_guard lock(m_mutex);
    // Each step holds at most one error, returned before the step changes any state until
    // ClearServiceFailures; storing kErrorSuccess acts like no failure.
    m_serviceFailures[step] = error;
}

void SimMachine::ClearServiceFailures()
{
    std::lock_guard lock(m_mutex);
    m_serviceFailures.clear();
}

uint32_t SimMachine::InjectedFailure(ServiceStep step) const
{
    // Caller holds the lock.
    auto it = m_serviceFailures.find(step);
    return it == m_serviceFailures.end() ? kErrorSuccess : it->second;
}

bool SimMachine::ServiceRegistered() const
{
    std::lock_guard lock(m_mutex);
    return m_serviceRegistered;
}

bool SimMachine::ServiceRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_serviceRunning;
}

std::string SimMachine::ServiceDriverPath() const
{
    std::lock_guard lock(m_mutex);
    return m_driverPath;
}

uint32_t SimMachine::OpenManager()
{
    std::lock_guard lock(m_mutex);
    return InjectedFailure(ServiceStep::OpenManager);
}

uint32_t SimMachine::CreateKernelService(const std::string& name, const std::string& driverPath)
{
    std::lock_guard lock(m_mutex);
    // Only one service exists: a second create fails with kErrorServiceExists whatever its name.
    if (uint32_t e = InjectedFailure(ServiceStep::CreateService))
        return e;
    if (m_serviceRegistered)
        return kErrorServiceExists;
    m_serviceRegistered = true;
    m_serviceName = name;
    m_driverPath = driverPath;
    // The system records a service under both control sets.
    for (const char* set : {"SYSTEM\\ControlSet001\\services\\", "SYSTEM\\CurrentControlSet\\services\\"}) {
        m_registry->CreateKey(set + name);
        m_registry->SetValue(set + name, "ImagePath", driverPath);
    }
    return kErrorSuccess;
}

uint32_t SimMachine::OpenExistingService(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (uint32_t e = InjectedFailure(ServiceStep::OpenExistingService))
        return e;
    // The name is not compared; any name finds the single registered service.
    return m_serviceRegistered ? kErrorSuccess : kErrorFileNotFound;
}

uint32_t SimMachine::StartService(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (uint32_t e = InjectedFailure(ServiceStep::StartService))
        return e;
    // As in OpenExistingService, the name is not compared.
    if (!m_serviceRegistered)
        return kErrorFileNotFound;
    if (m_serviceRunning)
        return kErrorServiceAlreadyRunning;
    m_serviceRunning = true;
    return kErrorSuccess;
}

std::unique_ptr<Device> SimMachine::OpenDevice(const std::string& path, uint32_t& error)
{
    std::lock_guard lock(m_mutex);
    error = InjectedFailure(ServiceStep::OpenDevice);
    if (error)
        return nullptr;
    if (!m_serviceRunning || path != "\\\\.\\" + m_serviceName) {
        error = kErrorFileNotFound;
        return nullptr;
    }
    // shared_from_this needs the machine to be owned by a std::shared_ptr.
    return std::make_unique<SimDevice>(shared_from_this());
}

// ---------------- processors and affinity ----------------

uint16_t SimMachine::GroupCount() const
{
    // One more than the highest group number in use; 0 with no processors.
    uint16_t groups = 0;
    for (const auto& p : m_profile.processors)
        groups = std::max<uint16_t>(groups, static_cast<uint16_t>(p.group + 1));
    return groups;
}

uint64_t SimMachine::GroupMask(uint16_t group) const
{
    // Bits of every processor in the group; the constructor starts the process affinity from group
    // 0's mask.
    uint64_t mask = 0;
    for (const auto& p : m_profile.processors)
        if (p.group == group)
            mask |= 1ull << p.bit;
    return mask;
}

bool SimMachine::QueryProcessorRelations(std::vector<ProcessorRelation>& out, uint32_t& error)
{
    std::lock_guard lock(m_mutex);
    error = kErrorSuccess;
    // Overridden records are returned as given, without checks.
    if (m_relationsOverridden) {
        out = m_relations;
        return true;
    }
    out.clear();
    // Core records first, in processor order, then one package record per socket.
    for (size_t i = 0; i < m_profile.processors.size();) {
        const auto& first = m_profile.processors[i];
        ProcessorRelation core;
        core.relationship = ProcessorRelation::kProcessorCore;
        core.group = first.group;
        while (i < m_profile.processors.size() && m_profile.processors[i].socket == first.socket &&
               m_profile.processors[i].core == first.core) {
            core.mask |= 1ull << m_profile.processors[i].bit;
            ++i;
        }
        out.push_back(core);
    }
    for (int s = 0; s < m_profile.sockets; ++s) {
        ProcessorRelation package;
        package.relationship = ProcessorRelation::kProcessorPackage;
        for (const auto& p : m_profile.processors) {
            if (p.socket == s) {
                // A package record takes the group of the socket's first processor and only the
                // processors in that group, so a socket spread over two groups is reported for its
                // first group alone.
                if (!package.mask)
                    package.group = p.group;
                if (p.group == package.group)
                    package.mask |= 1ull << p.bit;
            }
        }
        out.push_back(package);
    }
    return true;
}

void SimMachine::OverrideProcessorRelations(std::vector<ProcessorRelation> records)
{
    std::lock_guard lock(m_mutex);
    m_relations = std::move(records);
    m_relationsOverridden = true;
}

uint32_t SimMachine::ActiveProcessorCount() const
{
    // Counts every processor in every group, regardless of affinity.
    return static_cast<uint32_t>(m_profile.processors.size());
}

uint64_t SimMachine::ProcessAffinityMask()
{
    std::lock_guard lock(m_mutex);
    return m_processAffinity;
}

uint64_t SimMachine::SystemAffinityMask()
{
    std::lock_guard lock(m_mutex);
    // Only group 0 is reported, as with the process mask.
    return GroupMask(0);
}

bool SimMachine::SetProcessAffinityMask(uint64_t mask)
{
    std::lock_guard lock(m_mutex);
    // The mask must be non-empty and lie within group 0.
    if (mask == 0 || (mask & ~GroupMask(0)))
        return false;
    m_processAffinity = mask;
    // The interface's rule (Processors.h): every thread of the process takes the new mask, so
    // no thread keeps an affinity of its own.
    m_threadAffinity.clear();
    return true;
}

bool SimMachine::SetThreadGroupAffinity(uint16_t group, uint64_t mask)
{
    std::lock_guard lock(m_mutex);
    // Stored for the calling thread alone; the group must exist and the mask lie within it.
    if (group >= GroupCount() || mask == 0 || (mask & ~GroupMask(group)))
        return false;
    m_threadAffinity[std::this_thread::get_id()] = {group, mask};
    return true;
}

bool SimMachine::SetThreadAffinityMask(uint64_t mask)
{
    std::lock_guard lock(m_mutex);
    // A plain thread mask must lie within the process mask and implies group 0.
    if (mask == 0 || (mask & ~m_processAffinity))
        return false;
    m_threadAffinity[std::this_thread::get_id()] = {0, mask};
    return true;
}

int SimMachine::CurrentProcessor() const
{
    std::lock_guard lock(m_mutex);
    ThreadAffinity a{0, m_processAffinity};
    auto it = m_threadAffinity.find(std::this_thread::get_id());
    if (it != m_threadAffinity.end())
        a = it->second;
    // The lowest set bit of the thread's mask, or of the process mask when the thread has none,
    // picks the processor: mask 0b1100 runs on bit 2. An empty mask or a bit with no processor
    // falls back to processor 0.
    const int bit = a.mask ? std::countr_zero(a.mask) : 0;
    const int lp = ProcessorAt(a.group, bit);
    return lp < 0 ? 0 : lp;
}

CpuidRegs SimMachine::Cpuid(uint32_t leaf, uint32_t subleaf)
{
    std::lock_guard lock(m_mutex);
    // Answers as the processor the calling thread runs on.
    return CpuidOn(CurrentProcessor(), leaf, subleaf);
}

CpuidRegs SimMachine::CpuidOn(int lp, uint32_t leaf, uint32_t subleaf) const
{
    // A profile without a CPUID function answers all zeros.
    if (!m_profile.cpuid)
        return {};
    return m_profile.cpuid(*this, lp, leaf, subleaf);
}

void SimMachine::Attach(const std::string& key, std::shared_ptr<void> model)
{
    std::lock_guard lock(m_mutex);
    // One model per key; attaching again replaces it.
    m_attachments[key] = std::move(model);
}

std::shared_ptr<void> SimMachine::AttachedRaw(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_attachments.find(key);
    // Null for a key never attached.
    return it == m_attachments.end() ? nullptr : it->second;
}

Platform MakePlatform(const std::shared_ptr<SimMachine>& machine)
{
    // The one machine backs the processor, clock and service interfaces, and the registry is its
    // shared key tree.
    Platform p;
    p.processors = machine;
    p.clock = machine;
    p.services = machine;
    p.registry = machine->Registry();
    return p;
}

}  // namespace platform::sim
