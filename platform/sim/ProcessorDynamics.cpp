/*
 * Turns per-thread activity into the values of performance, energy, C-state and thermal MSRs.
 * Install builds topology maps (thread to core and package), hooks the registers and adds a ticker
 * that calls Advance each step. Advance integrates fractional counts in Count objects per thread,
 * core and package. Reading a counter MSR returns its stored value plus the whole integrated
 * counts; writing one stores a new base and zeroes the integration. Thermal readouts are derived
 * at read time from each core's heat, and one mutex guards all of it.
 */
#include "ProcessorDynamics.h"

#include <algorithm>
#include <cmath>

#include "ProcessorSeeds.h"
#include "../RegisterAddresses.h"

namespace platform::sim {

namespace {

constexpr const char* kAttachmentKey = "processor-dynamics";

// General counters 0-3 and fixed counters 0-2.
constexpr uint64_t kGlobalCtrlBits = 0x7'0000000Full;
// Four control bits for each of the three fixed counters.
constexpr uint64_t kFixedCtrlBits = 0xFFF;
// The digital readout field, bits 22:16.
constexpr uint64_t kDtsField = 0x7Full << 16;

// writable decides both the MSR's write mask and whether a write hook is installed; mask trims
// reads, so the energy counters wrap at 32 bits.
struct CounterRegister {
    uint32_t msr;
    RegisterScope scope;
    bool writable;
    uint64_t mask;
};

constexpr uint64_t kAll = ~0ull;
constexpr uint64_t kEnergyBits = 0xFFFFFFFFull;

constexpr CounterRegister kCounters[] = {
    {msr::kMperf, RegisterScope::Thread, true, kAll},
    {msr::kAperf, RegisterScope::Thread, true, kAll},
    {msr::kFixedCounter0, RegisterScope::Thread, true, kAll},
    {msr::kFixedCounter0 + 1, RegisterScope::Thread, true, kAll},
    {msr::kFixedCounter0 + 2, RegisterScope::Thread, true, kAll},
    {msr::kPackageEnergy, RegisterScope::Package, false, kEnergyBits},
    {msr::kPP0Energy, RegisterScope::Package, false, kEnergyBits},
    {msr::kCoreC3, RegisterScope::Core, false, kAll},
    {msr::kCoreC6, RegisterScope::Core, false, kAll},
    {msr::kCoreC7, RegisterScope::Core, false, kAll},
    {msr::kPackageC2, RegisterScope::Package, false, kAll},
    {msr::kPackageC3, RegisterScope::Package, false, kAll},
    {msr::kPackageC6, RegisterScope::Package, false, kAll},
};

uint32_t DtsOf(uint64_t status)
{
    return static_cast<uint32_t>((status & kDtsField) >> 16);
}

uint64_t WithDts(uint64_t status, uint32_t dts)
{
    return (status & ~kDtsField) | (static_cast<uint64_t>(dts) << 16);
}

}  // namespace

DynamicsParams DynamicsParams::FromSeeds(const ProcessorSeeds& seeds)
{
    DynamicsParams p;
    p.baseRatio = seeds.maxNonTurboRatio;
    // Turbo is never below the non-turbo ratio. Idle power is a fifth of TDP, for example 20 W for
    // a 100 W part, and the energy unit is 2 to the power of bits 12:8.
    p.maxTurboRatio = std::max<uint32_t>(seeds.turboRatios[0], seeds.maxNonTurboRatio);
    p.tdpWatts = seeds.tdpWatts;
    p.idleWatts = seeds.tdpWatts / 5.0;
    p.energyUnitsPerJoule = std::ldexp(1.0, static_cast<int>((seeds.raplUnits >> 8) & 0x1F));
    return p;
}

void ProcessorDynamics::Count::Add(double amount)
{
    // For example part 0.7 plus 1.6 gives 2.3, so whole grows by 2 and 0.3 stays.
    part += amount;
    const double reached = std::floor(part);
    whole += static_cast<uint64_t>(reached);
    part -= reached;
}

// tscHz is divided by 1e6 in integers, so sub-MHz parts are dropped; for example 2,400,000,000 Hz
// gives 2400 ticks per microsecond.
ProcessorDynamics::ProcessorDynamics(Key, const SimMachine& machine, const DynamicsParams& params)
    : m_params(params), m_tscPerUs(static_cast<double>(machine.Profile().tscHz / 1'000'000))
{
    const MachineProfile& profile = machine.Profile();
    const int count = machine.ProcessorCount();
    m_threads.resize(static_cast<size_t>(count));
    m_cores.resize(static_cast<size_t>(profile.sockets * profile.coresPerSocket));
    m_packages.resize(static_cast<size_t>(profile.sockets));
    for (int lp = 0; lp < count; ++lp) {
        const SimLogicalProcessor& p = machine.Processor(lp);
        // Cores are numbered machine-wide as socket × coresPerSocket + core.
        const int core = p.socket * profile.coresPerSocket + p.core;
        m_coreOf.push_back(core);
        m_packageOf.push_back(p.socket);
        m_threads[static_cast<size_t>(lp)].ipc = params.instructionsPerCycle;
        m_cores[static_cast<size_t>(core)].package = p.socket;
        m_cores[static_cast<size_t>(core)].processors.push_back(lp);
        m_packages[static_cast<size_t>(p.socket)].processors.push_back(lp);
    }
    // Only cores with at least one processor are listed in their package, so AdvancePackage skips
    // empty ones.
    for (size_t c = 0; c < m_cores.size(); ++c)
        if (!m_cores[c].processors.empty())
            m_packages[static_cast<size_t>(m_cores[c].package)].cores.push_back(static_cast<int>(c));
}

std::shared_ptr<ProcessorDynamics> ProcessorDynamics::Install(SimMachine& machine, const DynamicsParams& params)
{
    auto model = std::make_shared<ProcessorDynamics>(Key(), machine, params);
    model->HookRegisters(machine, model);
    machine.AddTicker([model](SimMachine&, uint64_t elapsedUs) { model->Advance(elapsedUs); });
    machine.Attach(kAttachmentKey, model);
    return model;
}

std::shared_ptr<ProcessorDynamics> ProcessorDynamics::Of(const SimMachine& machine)
{
    return machine.Attached<ProcessorDynamics>(kAttachmentKey);
}

void ProcessorDynamics::HookRegisters(SimMachine& machine, const std::shared_ptr<ProcessorDynamics>& self)
{
    for (const CounterRegister& c : kCounters) {
        // Read-only counters get write mask 0 and no write hook.
        machine.DefineMsr(c.msr, c.scope, 0, c.writable ? kAll : 0);
        SimMachine::MsrWriteHook write;
        if (c.writable)
            write = [self, msr = c.msr](SimMachine& m, int lp, uint64_t value) {
                return self->WriteCounter(m, lp, msr, value);
            };
        machine.SetMsrHooks(
            c.msr,
            [self, msr = c.msr, mask = c.mask](SimMachine& m, int lp, uint64_t& value) {
                return self->ReadCounter(m, lp, msr, mask, value);
            },
            std::move(write));
    }
    // Controls have only a write hook; reads return the stored value, which WriteControl keeps
    // equal to the thread's copy.
    for (const auto& [msr, writable] : {std::pair{msr::kGlobalCtrl, kGlobalCtrlBits}, std::pair{msr::kFixedCtrl, kFixedCtrlBits}}) {
        machine.DefineMsr(msr, RegisterScope::Thread, 0, writable);
        machine.SetMsrHooks(msr, {}, [self, msr = msr, writable = writable](SimMachine& m, int lp, uint64_t value) {
            return self->WriteControl(m, lp, msr, writable, value);
        });
    }

    // Thermal registers keep their seeded definitions and writes; only the readouts move.
    if (machine.HasMsr(msr::kThermStatus))
        machine.SetMsrHooks(msr::kThermStatus, [self](SimMachine& m, int lp, uint64_t& value) {
            const std::lock_guard lock(self->m_mutex);
            // The stored field serves as the idle readout; the returned field is the core's live
            // readout from CoreDts.
            value = WithDts(m.GetMsr(lp, msr::kThermStatus), self->CoreDts(m, self->m_coreOf[static_cast<size_t>(lp)]));
            return true;
        });
    // Package hooks need both statuses, since PackageDts also reads every core's status.
    if (!machine.HasMsr(msr::kThermStatus) || !machine.HasMsr(msr::kPackageThermStatus))
        return;
    machine.SetMsrHooks(msr::kPackageThermStatus, [self](SimMachine& m, int lp, uint64_t& value) {
            const std::lock_guard lock(self->m_mutex);
            const int package = self->m_packageOf[static_cast<size_t>(lp)];
            value = WithDts(m.GetMsr(lp, msr::kPackageThermStatus), self->PackageDts(m, package));
            return true;
        });
    if (machine.HasMsr(msr::kThermMargin))
        machine.SetMsrHooks(msr::kThermMargin, [self](SimMachine& m, int lp, uint64_t& value) {
            const std::lock_guard lock(self->m_mutex);
            const int package = self->m_packageOf[static_cast<size_t>(lp)];
            // The margin to TjMax shrinks by as many degrees as the hottest readout fell.
            const uint32_t fall = DtsOf(m.GetMsr(lp, msr::kPackageThermStatus)) - self->PackageDts(m, package);
            const uint64_t stored = m.GetMsr(lp, msr::kThermMargin);
            value = (stored & ~0xFFFFull) | ((stored - (static_cast<uint64_t>(fall) << 8)) & 0xFFFF);
            return true;
        });
}

void ProcessorDynamics::SetActivity(int lp, double busy)
{
    const std::lock_guard lock(m_mutex);
    // NaN counts as idle.
    m_threads.at(static_cast<size_t>(lp)).activity = std::clamp(std::isnan(busy) ? 0.0 : busy, 0.0, 1.0);
}

double ProcessorDynamics::Activity(int lp) const
{
    const std::lock_guard lock(m_mutex);
    return m_threads.at(static_cast<size_t>(lp)).activity;
}

void ProcessorDynamics::SetInstructionsPerCycle(int lp, double ipc)
{
    const std::lock_guard lock(m_mutex);
    m_threads.at(static_cast<size_t>(lp)).ipc = std::max(0.0, ipc);
}

void ProcessorDynamics::SetClockShare(int lp, double share)
{
    const std::lock_guard lock(m_mutex);
    // NaN counts as a full share.
    m_threads.at(static_cast<size_t>(lp)).clockShare = std::clamp(std::isnan(share) ? 1.0 : share, 0.0, 1.0);
}

void ProcessorDynamics::Advance(uint64_t elapsedUs)
{
    const std::lock_guard lock(m_mutex);
    const auto us = static_cast<double>(elapsedUs);
    // Fraction of a core's heat left after the step; for example 1 s with a 5 s constant keeps
    // e^-0.2 ≈ 0.82.
    const double decay = std::exp(-us / (m_params.timeConstantSeconds * 1e6));
    for (Package& package : m_packages)
        AdvancePackage(package, us, decay);
}

void ProcessorDynamics::AdvancePackage(Package& package, double us, double decay)
{
    if (package.processors.empty())
        return;
    double activitySum = 0;
    for (int lp : package.processors)
        activitySum += m_threads[static_cast<size_t>(lp)].activity;
    const double load = activitySum / static_cast<double>(package.processors.size());
    const double turbo = m_params.maxTurboRatio;
    // The ratio falls from turbo at idle to base at full load. For example turbo 40, base 30 and
    // load 0.5 give 35.
    const double ratio = std::round(turbo - (turbo - m_params.baseRatio) * load);
    const double cyclesPerUs = ratio * m_params.referenceHz / 1e6;

    // Instructions, core cycles and reference cycles of one thread over the step: all of them
    // only while its clock runs.
    const auto eventsOf = [&](const Thread& t) {
        const double clockedUs = t.activity * t.clockShare * us;
        const double cycles = clockedUs * cyclesPerUs;
        return std::array<double, 3>{cycles * t.ipc, cycles, clockedUs * m_tscPerUs};
    };

    double packageBusy = 0;
    for (int c : package.cores) {
        Core& core = m_cores[static_cast<size_t>(c)];
        double coreBusy = 0;
        std::array<double, 3> coreEvents{};
        for (int lp : core.processors) {
            Thread& t = m_threads[static_cast<size_t>(lp)];
            const auto events = eventsOf(t);
            t.aperf.Add(events[1]);
            // MPERF counts all C0 time whatever the clock share, while APERF counts only clocked
            // cycles.
            t.mperf.Add(t.activity * us * m_tscPerUs);  // all of its C0 time
            for (size_t k = 0; k < 3; ++k)
                coreEvents[k] += events[k];
            // The core is as busy as its busiest thread.
            coreBusy = std::max(coreBusy, t.activity);
        }
        for (int lp : core.processors) {
            Thread& t = m_threads[static_cast<size_t>(lp)];
            const auto events = eventsOf(t);
            for (size_t k = 0; k < 3; ++k) {
                const uint64_t nibble = t.fixedCtrl >> (4 * k);
                // Fixed counter k runs only when global control bit 32 + k is set and its nibble
                // enables it (bits 0-1). Bit 2 makes it count the events of all threads on the
                // core.
                if (((t.globalCtrl >> (32 + k)) & 1) == 0 || (nibble & 0x3) == 0)
                    continue;
                t.fixed[k].Add((nibble & 0x4) ? coreEvents[k] : events[k]);
            }
        }
        // Only the deep-idle share of the core's idle time counts as C6.
        core.c6.Add(m_params.deepIdleShare * (1 - coreBusy) * us * m_tscPerUs);
        const double target = coreBusy * m_params.riseCelsius;
        core.heat = target + (core.heat - target) * decay;
        packageBusy = std::max(packageBusy, coreBusy);
    }

    // The package idles only as long as its busiest core; that idle time is split between C6 and
    // C2 by deepIdleShare.
    const double packageIdleTicks = (1 - packageBusy) * us * m_tscPerUs;
    package.c6.Add(m_params.deepIdleShare * packageIdleTicks);
    package.c2.Add((1 - m_params.deepIdleShare) * packageIdleTicks);
    // Core power scales linearly with the mean load; idle power is always added to package energy
    // but never to PP0.
    const double coresWatts = load * (m_params.tdpWatts - m_params.idleWatts);
    const double unitsPerWattStep = us / 1e6 * m_params.energyUnitsPerJoule;
    package.energy.Add((m_params.idleWatts + coresWatts) * unitsPerWattStep);
    package.pp0.Add(coresWatts * unitsPerWattStep);
}

ProcessorDynamics::Count* ProcessorDynamics::CounterOf(uint32_t msr, int lp)
{
    Thread& t = m_threads[static_cast<size_t>(lp)];
    Core& core = m_cores[static_cast<size_t>(m_coreOf[static_cast<size_t>(lp)])];
    Package& package = m_packages[static_cast<size_t>(m_packageOf[static_cast<size_t>(lp)])];
    switch (msr) {
    case msr::kMperf: return &t.mperf;
    case msr::kAperf: return &t.aperf;
    case msr::kFixedCounter0:
    case msr::kFixedCounter0 + 1:
    case msr::kFixedCounter0 + 2: return &t.fixed[msr - msr::kFixedCounter0];
    case msr::kCoreC3: return &core.c3;
    case msr::kCoreC6: return &core.c6;
    case msr::kCoreC7: return &core.c7;
    case msr::kPackageEnergy: return &package.energy;
    case msr::kPP0Energy: return &package.pp0;
    case msr::kPackageC2: return &package.c2;
    case msr::kPackageC3: return &package.c3;
    case msr::kPackageC6: return &package.c6;
    // Null for an MSR outside the table; hooks are installed only for table entries.
    default: return nullptr;
    }
}

bool ProcessorDynamics::ReadCounter(SimMachine& machine, int lp, uint32_t msr, uint64_t mask, uint64_t& value)
{
    const std::lock_guard lock(m_mutex);
    value = (machine.GetMsr(lp, msr) + CounterOf(msr, lp)->whole) & mask;
    return true;
}

bool ProcessorDynamics::WriteCounter(SimMachine& machine, int lp, uint32_t msr, uint64_t value)
{
    const std::lock_guard lock(m_mutex);
    machine.SetMsr(lp, msr, value);
    *CounterOf(msr, lp) = Count{};
    return true;
}

bool ProcessorDynamics::WriteControl(SimMachine& machine, int lp, uint32_t msr, uint64_t writable, uint64_t value)
{
    const std::lock_guard lock(m_mutex);
    // Only writable bits change; the rest keep their stored value.
    const uint64_t stored = (machine.GetMsr(lp, msr) & ~writable) | (value & writable);
    machine.SetMsr(lp, msr, stored);
    Thread& t = m_threads[static_cast<size_t>(lp)];
    (msr == msr::kGlobalCtrl ? t.globalCtrl : t.fixedCtrl) = stored;
    return true;
}

uint32_t ProcessorDynamics::CoreDts(const SimMachine& machine, int core) const
{
    const Core& c = m_cores[static_cast<size_t>(core)];
    const auto idleDts = static_cast<long>(DtsOf(machine.GetMsr(c.processors.front(), msr::kThermStatus)));
    // The readout drops as heat rises, clamped at 0; for example idle 60 with heat 12.4 reads 48.
    return static_cast<uint32_t>(std::max(0L, idleDts - std::lround(c.heat)));
}

uint32_t ProcessorDynamics::PackageDts(const SimMachine& machine, int package) const
{
    const Package& p = m_packages[static_cast<size_t>(package)];
    // The hottest core, never cooler than the package's own idle readout.
    uint32_t dts = DtsOf(machine.GetMsr(p.processors.front(), msr::kPackageThermStatus));
    for (int core : p.cores)
        dts = std::min(dts, CoreDts(machine, core));
    return dts;
}

bool SetActivity(SimMachine& machine, int lp, double busy)
{
    // Returns false when no ProcessorDynamics is attached to the machine.
    auto dynamics = ProcessorDynamics::Of(machine);
    if (!dynamics)
        return false;
    machine.NowMicroseconds();  // time up to now ran at the old activity
    dynamics->SetActivity(lp, busy);
    return true;
}

}  // namespace platform::sim
