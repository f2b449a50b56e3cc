/*
 * Simulates each socket's memory from one traffic level per socket, which drives DRAM energy,
 * per-channel transfer counters and DIMM temperatures. Install builds the model from the seeds and
 * takes each socket's bus from the bus-number MSR of its first logical processor. It hooks the
 * DRAM energy MSR and, when controllers are seeded, adds PCI functions whose read and write hooks
 * call back into the model. A ticker calls Advance on every step; Advance integrates energy,
 * counts and temperatures, then ORs threshold log bits into the stored temperature registers.
 * Model state is guarded by m_mutex, taken by every hook, accessor and Advance.
 */
#include "MemorySubsystem.h"

#include <algorithm>
#include <cmath>

#include "SeedStep.h"
#include "UncoreSeeds.h"
#include "../RegisterAddresses.h"

namespace platform::sim {

namespace {
constexpr uint32_t kThresholdOffset = 0x120;  // slots 0 and 1 only
constexpr uint32_t kCounterOffset = 0xA0;     // counter n: low half at + 8n, high half 4 above
constexpr uint32_t kControlOffset = 0xD8;     // counter n's control at + 4n
constexpr uint32_t kUnitControlOffset = 0xF4;

constexpr uint32_t kPresentBit = 1u << 15;
constexpr uint32_t kThermalLogShift = 26;
constexpr uint32_t kWriteOneToClearBits = 0x1F000000;

constexpr uint32_t kCounterEnable = 1u << 22;
constexpr uint32_t kTransferEvent = 0x04;
constexpr uint32_t kReadMask = 0x03;
constexpr uint32_t kWriteMask = 0x0C;
constexpr uint32_t kUnitResetControls = 1u << 0;
constexpr uint32_t kUnitResetCounters = 1u << 1;
constexpr uint32_t kUnitFreeze = 1u << 8;

constexpr double kTransferBytes = 64;

// Linear scan of the machine's processors; when no processor sits on the socket it falls back to
// processor 0, so that socket's bus comes from processor 0's MSR.
int FirstProcessorOf(const SimMachine& machine, int socket)
{
    for (int lp = 0; lp < machine.ProcessorCount(); ++lp)
        if (machine.Processor(lp).socket == socket)
            return lp;
    return 0;
}

// Counts per joule of the RAPL energy unit (MSR 0x606 bits 12:8).
double RaplEnergyUnits(const SimMachine& machine)
{
    if (!machine.HasMsr(msr::kRaplUnit))
        return 1;
    // Takes the five-bit field and returns 2 to that power; for example a field of 16 gives 65536
    // counts per joule. Without the unit MSR, one count is one joule.
    return std::ldexp(1.0, static_cast<int>((machine.GetMsr(0, msr::kRaplUnit) >> 8) & 0x1F));
}

// Whole counts of `pending`, which keeps the fraction for the next step. The margin keeps
// a rounding error of the step from costing a whole count.
uint64_t TakeWhole(double& pending)
{
    // For example pending 2.9999995 floors (after the margin) to 3, leaving -0.0000005, which the
    // next step's addition absorbs; pending can thus go slightly negative.
    const double whole = std::floor(pending + 1e-6);
    pending -= whole;
    return static_cast<uint64_t>(whole);
}

}  // namespace

// Entries are {controller, channel, slot}. Every other field keeps the struct default, so
// controllers are on and the energy unit is fixed rather than read from the unit MSR.
MemorySeeds ServerMemorySeeds()
{
    MemorySeeds s;
    s.populated = {
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}},
        {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}},
    };
    return s;
}

// With controllers off, Install adds no PCI functions and Advance writes no thermal logs. A zero
// unit makes Install use the RAPL unit MSR instead.
MemorySeeds ClientMemorySeeds()
{
    MemorySeeds s;
    s.controllers = false;
    s.dramEnergyUnitsPerJoule = 0;
    s.dramIdleWatts = 1;
    s.dramFullWatts = 4;
    return s;
}

// Populated lists beyond the socket count are ignored, sockets without a list get no DIMMs, and
// out-of-range positions are skipped silently. For example, with the default 30 °C seed,
// controller 1, channel 2, slot 0 idles at 30 + 2 + 2 + 0 = 34 °C.
MemorySubsystem::MemorySubsystem(const MemorySeeds& seeds, int sockets, double dramUnitsPerJoule)
    : m_seeds(seeds), m_dramUnitsPerJoule(dramUnitsPerJoule), m_sockets(static_cast<size_t>(sockets))
{
    for (size_t s = 0; s < m_sockets.size() && s < seeds.populated.size(); ++s) {
        Socket& socket = m_sockets[s];
        for (const DimmSlot& where : seeds.populated[s]) {
            if (where.mc < 0 || where.mc >= kControllers || where.channel < 0 || where.channel >= kChannels ||
                where.slot < 0 || where.slot >= kSlots)
                continue;
            Dimm dimm;
            dimm.where = where;
            dimm.idleCelsius = seeds.dimmIdleCelsius + 2 * where.mc + where.channel + where.slot;
            dimm.celsius = dimm.idleCelsius;
            socket.dimms.push_back(dimm);
            // Only channels marked here gather transfer counts in AdvanceTraffic.
            socket.channels[static_cast<size_t>(where.mc)][static_cast<size_t>(where.channel)].populated = true;
        }
    }
}

std::shared_ptr<MemorySubsystem> MemorySubsystem::Install(SimMachine& machine, const MemorySeeds& seeds)
{
    // A positive seeded unit wins; 0 or less defers to the RAPL unit MSR.
    const double units = seeds.dramEnergyUnitsPerJoule > 0 ? seeds.dramEnergyUnitsPerJoule : RaplEnergyUnits(machine);
    auto model = std::make_shared<MemorySubsystem>(seeds, machine.Profile().sockets, units);
    for (size_t s = 0; s < model->m_sockets.size(); ++s) {
        const int lp = FirstProcessorOf(machine, static_cast<int>(s));
        // Bits 23:16 of that processor's MSR; without the MSR every socket's bus stays 0.
        if (machine.HasMsr(msr::kBusNumber))
            model->m_sockets[s].bus = static_cast<uint32_t>((machine.GetMsr(lp, msr::kBusNumber) >> 16) & 0xFF);
    }

    // An existing definition is kept; only the hooks below are replaced.
    if (!machine.HasMsr(kMsrDramEnergy))
        machine.DefineMsr(kMsrDramEnergy, RegisterScope::Package, 0, 0);
    // Reads ignore the stored value and report the socket's integrated counter, already wrapped to
    // 32 bits.
    machine.SetMsrHooks(
        kMsrDramEnergy,
        [model](SimMachine& m, int lp, uint64_t& value) {
            value = model->DramEnergy(m.Processor(lp).socket);
            return true;
        },
        [](SimMachine&, int, uint64_t) { return false; });  // a status register: writes fault

    if (seeds.controllers)
        for (size_t s = 0; s < model->m_sockets.size(); ++s)
            AddRegisters(machine, model, static_cast<int>(s));
    // The ticker and the attachment each hold a shared_ptr, so the model lives as long as the
    // machine keeps either.
    machine.AddTicker([model](SimMachine& m, uint64_t elapsedUs) { model->Advance(m, elapsedUs); });
    machine.Attach(kAttachmentKey, model);
    return model;
}

std::shared_ptr<MemorySubsystem> MemorySubsystem::Of(const SimMachine& machine)
{
    return machine.Attached<MemorySubsystem>(kAttachmentKey);
}

uint32_t MemorySubsystem::Device(int mc, int channel)
{
    // Channels 0 and 1 share a device and are told apart by function; channel 2 takes the next
    // device. For example, controller 1, channel 2 gives 10 + 2 + 1 = 13.
    return static_cast<uint32_t>(10 + 2 * mc + (channel == 2 ? 1 : 0));
}

uint32_t MemorySubsystem::PresenceFunction(int channel)
{
    // Channel 1 uses functions 4 and 6, channels 0 and 2 use 0 and 2, so every (controller,
    // channel) maps to a distinct device and function pair.
    return channel == 1 ? 4 : 0;
}

uint32_t MemorySubsystem::DetailFunction(int channel)
{
    return PresenceFunction(channel) + 2;
}

void MemorySubsystem::AddRegisters(SimMachine& machine, const std::shared_ptr<MemorySubsystem>& model, int socket)
{
    const MemorySeeds& seeds = model->m_seeds;
    const uint32_t bus = model->Bus(socket);
    // Low, middle and high thresholds go into bytes 0, 1 and 2; the defaults {60, 70, 80} give 60
    // | 70 << 8 | 80 << 16.
    const uint32_t thresholds = seeds.thresholds[0] | (static_cast<uint32_t>(seeds.thresholds[1]) << 8) |
                                (static_cast<uint32_t>(seeds.thresholds[2]) << 16);
    for (int mc = 0; mc < kControllers; ++mc) {
        for (int ch = 0; ch < kChannels; ++ch) {
            const uint32_t dev = Device(mc, ch);
            const uint32_t presenceFn = PresenceFunction(ch);
            const uint32_t detailFn = DetailFunction(ch);
            // Two consecutive IDs per channel (presence, then detail), stepping 2 per channel and
            // 8 per controller, so no two functions share an ID.
            const uint32_t id = 0x2040 + 8 * static_cast<uint32_t>(mc) + 2 * static_cast<uint32_t>(ch);
            machine.AddPciFunction(bus, dev, presenceFn, (id << 16) | kSimPciVendor);
            machine.AddPciFunction(bus, dev, detailFn, ((id + 1) << 16) | kSimPciVendor);

            for (int slot = 0; slot < kSlots; ++slot) {
                const auto s = static_cast<uint32_t>(slot);
                const bool present = model->FindDimm(model->m_sockets[static_cast<size_t>(socket)], mc, ch, slot);
                machine.SetPciDword(bus, dev, presenceFn, dimmregs::kPresenceOffset + 4 * s, present ? kPresentBit : 0);
                // Only slots 0 and 1 have a threshold register; UpdateThermalLogs falls back to
                // the seeded thresholds for slot 2.
                if (slot < 2)
                    machine.SetPciDword(bus, dev, detailFn, kThresholdOffset + 4 * s, thresholds);
                // Reads keep the stored upper bits (the thermal logs) and replace byte 0 with the
                // live temperature. Writes only clear bits 28:24 that are written as 1; for
                // example writing 1 << 26 clears just the low-threshold log.
                machine.SetPciHooks(
                    bus, dev, detailFn, dimmregs::kTemperatureOffset + 4 * s,
                    [model, socket, mc, ch, slot](SimMachine&, uint32_t stored) {
                        return (stored & ~0xFFu) | model->DimmTemperature(socket, mc, ch, slot);
                    },
                    [](SimMachine&, uint32_t value, uint32_t& stored) { stored &= ~(value & kWriteOneToClearBits); });
            }

            // Each 48-bit counter spans two read-only dwords; half 1 returns bits 47:32 from the
            // model, and writes to either half are ignored.
            for (int n = 0; n < 4; ++n) {
                const uint32_t low = kCounterOffset + 8 * static_cast<uint32_t>(n);
                for (int half = 0; half < 2; ++half) {
                    machine.SetPciHooks(
                        bus, dev, detailFn, low + 4 * static_cast<uint32_t>(half),
                        [model, socket, mc, ch, n, half](SimMachine&, uint32_t) {
                            return static_cast<uint32_t>(model->ChannelCounter(socket, mc, ch, n) >> (32 * half));
                        },
                        [](SimMachine&, uint32_t, uint32_t&) {});
                }
                // No read hook, so reads return the stored value; the write also copies the
                // control into the model, where AdvanceTraffic reads it.
                machine.SetPciHooks(bus, dev, detailFn, kControlOffset + 4 * static_cast<uint32_t>(n), {},
                                    [model, socket, mc, ch, n](SimMachine&, uint32_t value, uint32_t& stored) {
                                        std::lock_guard lock(model->m_mutex);
                                        model->ChannelOf(socket, mc, ch).controls[static_cast<size_t>(n)] = value;
                                        stored = value;
                                    });
            }
            machine.SetPciHooks(
                bus, dev, detailFn, kUnitControlOffset, {},
                [model, socket, mc, ch, bus, dev, detailFn](SimMachine& m, uint32_t value, uint32_t& stored) {
                    std::lock_guard lock(model->m_mutex);
                    Channel& channel = model->ChannelOf(socket, mc, ch);
                    if (value & kUnitResetCounters)
                        channel.counters.fill(0);
                    if (value & kUnitResetControls) {
                        channel.controls.fill(0);
                        for (uint32_t n = 0; n < 4; ++n)
                            m.SetPciDword(bus, dev, detailFn, kControlOffset + 4 * n, 0);
                    }
                    // Freeze follows bit 8 of every write, so any write without it unfreezes the
                    // channel.
                    channel.frozen = (value & kUnitFreeze) != 0;
                    // The reset bits act once and read back clear.
                    stored = value & ~(kUnitResetCounters | kUnitResetControls);
                });
        }
    }
}

void MemorySubsystem::Advance(SimMachine& machine, uint64_t elapsedUs)
{
    std::lock_guard lock(m_mutex);
    const double seconds = static_cast<double>(elapsedUs) / 1e6;
    // Fraction of the gap to the target closed this step; for example a 1 s step with a 5 s
    // constant gives 1 - e^-0.2 ≈ 0.18.
    const double alpha = 1 - std::exp(-seconds / m_seeds.dimmTimeConstantSeconds);
    for (Socket& s : m_sockets) {
        const double watts = m_seeds.dramIdleWatts + s.traffic * (m_seeds.dramFullWatts - m_seeds.dramIdleWatts);
        // Energy uses the traffic level in force during the step. For example traffic 0.5 with 8
        // and 40 W gives 24 W; over 0.1 s at 65536 units that is 157286.4 counts, so 157286 are
        // added and 0.4 is carried.
        s.pendingEnergy += watts * seconds * m_dramUnitsPerJoule;
        // The counter wraps at 32 bits, as the MSR read returns it.
        s.dramEnergy = (s.dramEnergy + TakeWhole(s.pendingEnergy)) & 0xFFFFFFFFull;
        AdvanceTraffic(s, seconds);
        for (Dimm& d : s.dimms) {
            // Full traffic raises the DIMM's target by dimmRiseCelsius above its own idle
            // temperature.
            const double target = d.idleCelsius + s.traffic * m_seeds.dimmRiseCelsius;
            d.celsius += (target - d.celsius) * alpha;
        }
        if (m_seeds.controllers)
            UpdateThermalLogs(machine, s);
    }
}

void MemorySubsystem::AdvanceTraffic(Socket& s, double seconds)
{
    // At full traffic and 12800 MB/s this is 12800e6 / 64 = 200e6 reads per second for each
    // populated channel.
    const double readsPerSecond = s.traffic * m_seeds.channelReadMBps * 1e6 / kTransferBytes;
    const double writesPerSecond = s.traffic * m_seeds.channelWriteMBps * 1e6 / kTransferBytes;
    for (auto& controller : s.channels) {
        for (Channel& ch : controller) {
            if (!ch.populated)
                continue;
            ch.pendingReads += readsPerSecond * seconds;
            ch.pendingWrites += writesPerSecond * seconds;
            // Whole counts are drained even while frozen, so traffic during a freeze is lost
            // rather than counted after it.
            const uint64_t reads = TakeWhole(ch.pendingReads);
            const uint64_t writes = TakeWhole(ch.pendingWrites);
            if (ch.frozen)
                continue;
            for (size_t n = 0; n < ch.counters.size(); ++n) {
                const uint32_t control = ch.controls[n];
                // A counter counts only when its enable bit is set and its event byte selects
                // transfers.
                if (!(control & kCounterEnable) || (control & 0xFF) != kTransferEvent)
                    continue;
                const uint32_t mask = (control >> 8) & 0xFF;
                // Bits 15:8 of the control: bits 0-1 add reads and bits 2-3 add writes; for
                // example a mask of 0x03 counts reads only and 0x0F counts both.
                const uint64_t add = ((mask & kReadMask) ? reads : 0) + ((mask & kWriteMask) ? writes : 0);
                // Wraps at 48 bits.
                ch.counters[n] = (ch.counters[n] + add) & kCounterMask;
            }
        }
    }
}

void MemorySubsystem::UpdateThermalLogs(SimMachine& machine, const Socket& s)
{
    for (const Dimm& d : s.dimms) {
        const uint32_t dev = Device(d.where.mc, d.where.channel);
        const uint32_t fn = DetailFunction(d.where.channel);
        const auto slot = static_cast<uint32_t>(d.where.slot);
        // The threshold comes from the register's current stored value for slots 0 and 1, or from
        // the seeds for slot 2.
        const uint32_t thresholds =
            slot < 2 ? machine.GetPciDword(s.bus, dev, fn, kThresholdOffset + 4 * slot)
                     : m_seeds.thresholds[0] | (static_cast<uint32_t>(m_seeds.thresholds[1]) << 8) |
                           (static_cast<uint32_t>(m_seeds.thresholds[2]) << 16);
        const auto t = static_cast<uint32_t>(std::lround(std::clamp(d.celsius, 0.0, 255.0)));
        uint32_t logs = 0;
        // For example 72 °C against {60, 70, 80} sets bits 26 and 27. Log bits are only ever added
        // here; only a write-1-to-clear removes them.
        for (uint32_t kind = 0; kind < 3; ++kind)
            if (t >= ((thresholds >> (8 * kind)) & 0xFF))
                logs |= 1u << (kThermalLogShift + kind);
        const uint32_t reg = machine.GetPciDword(s.bus, dev, fn, dimmregs::kTemperatureOffset + 4 * slot);
        // Writes only when a new log bit appears.
        if ((reg | logs) != reg)
            machine.SetPciDword(s.bus, dev, fn, dimmregs::kTemperatureOffset + 4 * slot, reg | logs);
    }
}

const MemorySubsystem::Dimm* MemorySubsystem::FindDimm(const Socket& s, int mc, int channel, int slot) const
{
    // Linear search; returns null for an empty slot, or the first entry if a position was listed
    // twice.
    for (const Dimm& d : s.dimms)
        if (d.where.mc == mc && d.where.channel == channel && d.where.slot == slot)
            return &d;
    return nullptr;
}

MemorySubsystem::Channel& MemorySubsystem::ChannelOf(int socket, int mc, int channel)
{
    // at() throws std::out_of_range for a socket, controller or channel out of range.
    return m_sockets.at(static_cast<size_t>(socket)).channels.at(static_cast<size_t>(mc)).at(static_cast<size_t>(channel));
}

const MemorySubsystem::Channel& MemorySubsystem::ChannelOf(int socket, int mc, int channel) const
{
    return m_sockets.at(static_cast<size_t>(socket)).channels.at(static_cast<size_t>(mc)).at(static_cast<size_t>(channel));
}

void MemorySubsystem::SetTrafficLevel(int socket, double level)
{
    std::lock_guard lock(m_mutex);
    m_sockets.at(static_cast<size_t>(socket)).traffic = std::clamp(level, 0.0, 1.0);
}

double MemorySubsystem::TrafficLevel(int socket) const
{
    std::lock_guard lock(m_mutex);
    return m_sockets.at(static_cast<size_t>(socket)).traffic;
}

uint32_t MemorySubsystem::DimmTemperature(int socket, int mc, int channel, int slot) const
{
    std::lock_guard lock(m_mutex);
    const Dimm* d = FindDimm(m_sockets.at(static_cast<size_t>(socket)), mc, channel, slot);
    return d ? static_cast<uint32_t>(std::lround(std::clamp(d->celsius, 0.0, 255.0))) : 0;
}

uint64_t MemorySubsystem::ChannelCounter(int socket, int mc, int channel, int n) const
{
    std::lock_guard lock(m_mutex);
    return ChannelOf(socket, mc, channel).counters.at(static_cast<size_t>(n));
}

void MemorySubsystem::SetChannelCounter(int socket, int mc, int channel, int n, uint64_t value)
{
    std::lock_guard lock(m_mutex);
    // Keeps only the low 48 bits, as the counter registers expose.
    ChannelOf(socket, mc, channel).counters.at(static_cast<size_t>(n)) = value & kCounterMask;
}

uint32_t MemorySubsystem::DramEnergy(int socket) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(m_sockets.at(static_cast<size_t>(socket)).dramEnergy);
}

uint32_t MemorySubsystem::Bus(int socket) const
{
    std::lock_guard lock(m_mutex);
    return m_sockets.at(static_cast<size_t>(socket)).bus;
}

MachineProfile WithMemorySubsystem(MachineProfile profile, MemorySeeds seeds)
{
    // The lambda owns its copy of the seeds and installs a fresh model on each machine the seed
    // step runs on.
    return WithSeedStep(std::move(profile), [seeds = std::move(seeds)](SimMachine& m) { MemorySubsystem::Install(m, seeds); });
}

}  // namespace platform::sim
