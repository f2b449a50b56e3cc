/*
 * Turns one socket's registers, read through CPU, into CounterReading cells: UpdateCounter records
 * each raw count with a timestamp, then a rate per second, a residency percentage or a ratio of
 * deltas is derived. SetupCounters saves and optionally programs the performance-monitoring
 * controls, and RestoreCounters, also run by the destructor, writes the saved values back.
 * SampleSocket runs every step in a fixed order. In the default mode 2, frequencies come from the
 * fixed counters that SetupCounters(true) enables.
 */
#include "CPUSampler.h"

#include "LogicalProcessors.h"
#include "MachineHelpers.h"
#include "platform/Platform.h"
#include "platform/RegisterAddresses.h"

namespace {
// General counters 0-3 (bits 31:0) and fixed counters 0-2 (bits 63:32).
constexpr LowHigh kGlobalCtrlProgram{0xF, 0x7};
// Per fixed counter: 0x3 kernel and user mode, 0x7 also the other thread of the core.
// Instructions always count for the whole core; core cycles only in mode 1.
constexpr uint32_t kFixedCtrlMode1 = 0x377;
// In mode 2, fixed counter 1, which ActualCycles reads, counts this thread only.
constexpr uint32_t kFixedCtrlMode2 = 0x337;

// Sanity bounds: out-of-range power, frequency and utilisation keep the previous value, while
// out-of-range IPC becomes 0.
constexpr double kPowerLimitWatts = 1000;
constexpr double kRateLimit = 1e10;
constexpr double kIpcLimit = 1000;

// The processor's time-stamp counter on the calling thread, wherever it runs.
uint64_t ReadTimeStampCounter()
{
    // UpdateResidency stamps cells with these ticks instead of microseconds, so ResidencyPercent
    // measures elapsed time in ticks.
    return platform::Current().processors->ReadTimeStampCounter();
}

void UpdateRate(CounterReading& cell, uint64_t count)
{
    UpdateCounter(cell, count, GetMicroseconds(), DeltaForm::Standard);
    cell.value = RatePerSecond(cell);
}

void UpdateDelta(CounterReading& cell, uint64_t count)
{
    // The value field is left alone; callers use lastDelta.
    UpdateCounter(cell, count, GetMicroseconds(), DeltaForm::Standard);
}

void UpdateResidency(CounterReading& cell, uint64_t count)
{
    UpdateCounter(cell, count, ReadTimeStampCounter(), DeltaForm::Standard);
    cell.value = ResidencyPercent(cell);
}

std::optional<uint64_t> ReadControl(IMSR& msr, int processor, uint32_t reg)
{
    // An empty result separates a failed read from a register that reads 0.
    uint64_t value = 0;
    if (!msr.ReadMSR(processor, reg, value))
        return std::nullopt;
    return value;
}

}  // namespace

CPUSampler::CPUSampler(CPU* cpu, Uncore* uncore, IMSR* msr) : m_msr(msr), m_cpu(cpu), m_uncore(uncore) {}

CPUSampler::~CPUSampler()
{
    RestoreCounters();
}

// ---------------- performance-monitoring controls ----------------

bool CPUSampler::SetupCounters(bool program)
{
    // One save-pin-restore section: the requests below must not interleave with another thread's.
    const ScopedPin pin(m_cpu->GetLogicalProcessor(0));
    // Setting this makes the destructor restore. A second set-up without a restore appends after
    // the first set-up's entries, and RestoreCounters indexes from 0, so it puts back the first
    // set-up's values.
    m_countersProgrammed = true;
    // The mode is fixed at set-up; a later SetCounterMode does not reprogram the controls.
    const uint32_t fixedCtrl = m_mode == 2 ? kFixedCtrlMode2 : kFixedCtrlMode1;
    for (unsigned n = 0; n < m_cpu->GetThreadCount(); ++n) {
        const int p = m_cpu->GetLogicalProcessor(n);
        // A control that cannot be read is left alone: programming it could not be undone.
        m_savedGlobalCtrl.push_back(ReadControl(*m_msr, p, msr::kGlobalCtrl));
        if (program && m_savedGlobalCtrl.back())
            m_msr->WriteMSR(p, msr::kGlobalCtrl, kGlobalCtrlProgram);
        m_savedFixedCtrl.push_back(ReadControl(*m_msr, p, msr::kFixedCtrl));
        if (program && m_savedFixedCtrl.back())
            m_msr->WriteMSR(p, msr::kFixedCtrl, {fixedCtrl, 0});
    }
    return true;
}

void CPUSampler::RestoreCounters()
{
    // Without a set-up the destructor writes nothing.
    if (!m_countersProgrammed)
        return;
    for (unsigned n = 0; n < m_cpu->GetThreadCount(); ++n) {
        const int p = m_cpu->GetLogicalProcessor(n);
        // The size checks keep n within the entries the set-up saved.
        if (n < m_savedGlobalCtrl.size() && m_savedGlobalCtrl[n])
            m_msr->WriteMSR(p, msr::kGlobalCtrl, LowHigh::Of(*m_savedGlobalCtrl[n]));
        if (n < m_savedFixedCtrl.size() && m_savedFixedCtrl[n])
            m_msr->WriteMSR(p, msr::kFixedCtrl, LowHigh::Of(*m_savedFixedCtrl[n]));
    }
    // Clearing makes a second restore a no-op.
    m_savedGlobalCtrl.clear();
    m_savedFixedCtrl.clear();
    m_countersProgrammed = false;
}

// ---------------- generations ----------------

bool CPUSampler::IsDravikOrOstrelGeneration() const
{
    const uint32_t g = Generation();
    // 0x406E0 is DravikUCPU in CreateCPU, yet it counts here, so it also falls under
    // IsKnownServerGeneration.
    return g == 0x50650 || g == 0x506E0 || g == 0x406E0;
}

// The stepping splits the group: 0x50654 is Dravik and 0x50657 is Ostrel.
bool CPUSampler::IsDravik() const { return IsDravikOrOstrelGeneration() && Stepping() <= 4; }
bool CPUSampler::IsOstrel() const { return IsDravikOrOstrelGeneration() && Stepping() >= 5; }

bool CPUSampler::IsQuennor() const
{
    const uint32_t g = Generation();
    // These two are PellumEPCPU in CreateCPU; QuennorUCPU's 0x306D0 does not match here.
    return g == 0x406F0 || g == 0x40660;
}

bool CPUSampler::IsKnownServerGeneration() const
{
    return IsDravik() || IsOstrel() || IsQuennor() || IsPellum();
}

bool CPUSampler::IsPellum() const
{
    const uint32_t g = Generation();
    return g == 0x306F0 || g == 0x306C0;
}

std::string CPUSampler::GetCodeName() const
{
    if (IsDravik())
        return "Dravik";
    if (IsOstrel())
        return "Ostrel";
    if (IsQuennor())
        return "Quennor";
    if (IsPellum())
        return "Pellum";
    const uint32_t g = Generation();
    if (g == 0x306E0 || g == 0x206D0)
        return "Orvale";
    // Unlisted generations have no code name.
    return "";
}

std::string CPUSampler::GetSegmentName() const
{
    if (!IsDravikOrOstrelGeneration() || !m_uncore)
        return "";
    static const char* const kSegments[8] = {"HEDT", "Fabric", "Workstation", "FPGA", "", "", "", "Server"};
    // Bits 5:3 of CAPID 0 select the segment: CAPID 0x38 gives 7, "Server"; values 4 to 6 give an
    // empty name.
    return kSegments[(m_uncore->ReadCAPID(0) >> 3) & 0x7];
}

// ---------------- power, voltage, temperature ----------------

void CPUSampler::UpdatePower(CounterReading& cell, double energyCount)
{
    const double previous = cell.value;
    // The energy count is truncated to an integer, and the Energy form tells UpdateCounter how to
    // take its delta.
    UpdateCounter(cell, static_cast<uint64_t>(energyCount), GetMicroseconds(), DeltaForm::Energy);
    // Energy units per second divided by the divisor give watts: 1,638,400 units/s with a divisor
    // of 16384 is 100 W.
    const double watts = RatePerSecond(cell) / m_cpu->m_energyDivisor;
    cell.value = (watts > kPowerLimitWatts || watts < 0) ? previous : watts;
}

void CPUSampler::SamplePackagePower(CPUReadings& r)
{
    // Without package energy the cell keeps its last value.
    if (m_cpu->HasPackageEnergy())
        UpdatePower(r.packagePower, m_cpu->ReadPackageEnergy());
}

void CPUSampler::SamplePP0Power(CPUReadings& r)
{
    if (m_cpu->HasPP0Energy())
        UpdatePower(r.pp0Power, m_cpu->ReadPP0Energy());
}

DoubleReading* CPUSampler::SamplePackageVoltage()
{
    m_packageVoltage.value = m_cpu->ReadPackageVoltage();
    return &m_packageVoltage;
}

IntReading* CPUSampler::SamplePackageTemperature()
{
    m_packageTemperature.value = static_cast<uint32_t>(m_cpu->ReadPackageTemperature());
    return &m_packageTemperature;
}

IntReading* CPUSampler::SamplePackageDTS()
{
    m_packageDTS.value = static_cast<uint32_t>(m_cpu->ReadPackageDTS());
    return &m_packageDTS;
}

void CPUSampler::SampleCoreVoltages(CPUReadings& r)
{
    const unsigned cores = m_cpu->GetCoreCount();
    r.avgVoltage = 0;
    for (unsigned i = 0; i < cores; ++i) {
        // Per-core values go into the first GetCoreCount records, indexed by core; at() throws if
        // r holds fewer records.
        ThreadReadings& t = *r.threads.at(i);
        t.coreVoltage.value = m_cpu->ReadCoreVoltage(i);
        r.avgVoltage += t.coreVoltage.value;
    }
    r.avgVoltage = Quotient(r.avgVoltage, cores);
}

void CPUSampler::SampleCoreTemperatures(CPUReadings& r)
{
    for (unsigned i = 0; i < m_cpu->GetCoreCount(); ++i) {
        ThreadReadings& t = *r.threads.at(i);
        t.coreDTS.value = static_cast<uint32_t>(m_cpu->ReadCoreDTS(i));
        const uint32_t s = m_cpu->ReadCoreThermalStatus(i);
        t.thermalStatus.value = s & 1;
        t.thermalStatusLog.value = (s >> 1) & 1;
        t.prochot.value = (s >> 2) & 1;
        t.prochotLog.value = (s >> 3) & 1;
        t.criticalTemperature.value = (s >> 4) & 1;
        t.criticalTemperatureLog.value = (s >> 5) & 1;
        // A tjMax of 100 and a DTS of 35 give 65.
        t.coreTemperature.value = m_cpu->m_tjMax - t.coreDTS.value;
    }
}

// ---------------- frequency, utilisation, IPC, C-states ----------------

uint64_t CPUSampler::ActualCycles(unsigned n)
{
    return m_mode == 2 ? m_cpu->ReadFixedCounter(n, 1) : m_cpu->ReadAPERF(n);
}

uint64_t CPUSampler::ReferenceCycles(unsigned n)
{
    return m_mode == 2 ? m_cpu->ReadFixedCounter(n, 2) : m_cpu->ReadMPERF(n);
}

double CPUSampler::SampleFrequencies(CPUReadings& r)
{
    const unsigned threads = m_cpu->GetThreadCount();
    r.avgUtilisation = 0;
    r.avgFrequency = 0;
    for (unsigned n = 0; n < threads; ++n) {
        ThreadReadings& t = *r.threads.at(n);
        const double previousFrequency = t.frequency.value;
        const double previousUtilisation = t.utilisation.value;
        UpdateRate(t.tsc, m_cpu->ReadTSC(n));
        // The actual and reference cycles come from the same source pair, chosen by the mode.
        UpdateRate(t.aperf, ActualCycles(n));
        const uint64_t reference = ReferenceCycles(n);
        // The same reference count feeds two cells, so the frequency and utilisation deltas are
        // kept apart.
        UpdateRate(t.mperf, reference);
        UpdateRate(t.utilMperf, reference);
        // A thread that stayed halted counted nothing over nothing: 0 Hz, 0 percent.
        t.frequency.value = Quotient(t.aperf.lastDelta * t.tsc.value, t.mperf.lastDelta);
        UpdateRate(t.utilTsc, m_cpu->ReadTSC(n));
        // The TSC is read a second time, after the reference count: a 1e9 reference delta over a
        // 2e9 TSC delta is 50 percent.
        t.utilisation.value = Quotient(t.utilMperf.lastDelta, t.utilTsc.lastDelta) * 100;
        if (t.frequency.value > kRateLimit)
            t.frequency.value = previousFrequency;
        if (t.utilisation.value > kRateLimit)
            t.utilisation.value = previousUtilisation;
        r.avgUtilisation += t.utilisation.value;
        r.avgFrequency += t.frequency.value;
    }
    r.avgUtilisation = Quotient(r.avgUtilisation, threads);
    r.avgFrequency = Quotient(r.avgFrequency, threads);
    // Reference clock times uncore ratio, for example 100 MHz times 24 is 2.4 GHz; a failed ratio
    // read gives 0 Hz.
    m_uncoreFrequency = m_cpu->GetReferenceClock() * m_cpu->ReadUncoreRatio();
    return m_uncoreFrequency;
}

void CPUSampler::SampleIPC(CPUReadings& r)
{
    const unsigned threads = m_cpu->GetThreadCount();
    r.avgIPC = 0;
    for (unsigned n = 0; n < threads; ++n) {
        ThreadReadings& t = *r.threads.at(n);
        UpdateDelta(t.instructions, m_cpu->ReadFixedCounter(n, 0));
        // Fixed counter 1 is read whatever the mode.
        UpdateDelta(t.cycles, m_cpu->ReadFixedCounter(n, 1));
        t.ipc = Quotient(t.instructions.lastDelta, t.cycles.lastDelta);
        if (t.ipc < 0 || t.ipc > kIpcLimit)
            t.ipc = 0;
        r.avgIPC += t.ipc;
    }
    r.avgIPC = Quotient(r.avgIPC, threads);
}

void CPUSampler::SampleCStates(CPUReadings& r)
{
    // Types 5, 6 and 7 are package C2, C3 and C6.
    UpdateResidency(r.packageC2, m_cpu->ReadPackageCStateCounter(5));
    UpdateResidency(r.packageC3, m_cpu->ReadPackageCStateCounter(6));
    UpdateResidency(r.packageC6, m_cpu->ReadPackageCStateCounter(7));

    const unsigned threads = m_cpu->GetThreadCount();
    r.avgC0 = 0;
    r.avgCoreC3 = 0;
    r.avgCoreC6 = 0;
    r.avgC1 = 0;
    for (unsigned n = 0; n < threads; ++n) {
        ThreadReadings& t = *r.threads.at(n);
        // Its core's C6 share is the one of the previous pass.
        const ThreadReadings& core = *r.threads.at(m_cpu->m_twinlane ? n / 2 : n);
        UpdateDelta(t.c0Mperf, m_cpu->ReadMPERF(n));
        UpdateDelta(t.c0Tsc, m_cpu->ReadTSC(n));
        // Like every residency, no elapsed ticks is no share at all.
        t.c0Residency.value = t.c0Tsc.lastDelta == 0 ? 0 : t.c0Mperf.lastDelta * 100 / t.c0Tsc.lastDelta;
        // C1 is what remains of 100 percent: 30 percent C0 and 50 percent core C6 leave 20.
        t.c1Residency.value = 100 - t.c0Residency.value - core.coreC6Residency.value;
        r.avgC0 += t.c0Residency.value;
        r.avgC1 += t.c1Residency.value;
    }
    r.avgC0 = Quotient(r.avgC0, threads);
    r.avgC1 = Quotient(r.avgC1, threads);

    const unsigned cores = m_cpu->GetCoreCount();
    for (unsigned i = 0; i < cores; ++i) {
        ThreadReadings& q = *r.threads.at(i);
        UpdateResidency(q.coreC3Residency, m_cpu->ReadCoreCStateCounter(i, 2));
        UpdateResidency(q.coreC6Residency, m_cpu->ReadCoreCStateCounter(i, 3));
        // C7 is sampled but not averaged.
        UpdateResidency(q.coreC7Residency, m_cpu->ReadCoreCStateCounter(i, 4));
        r.avgCoreC3 += q.coreC3Residency.value;
        r.avgCoreC6 += q.coreC6Residency.value;
    }
    r.avgCoreC3 = Quotient(r.avgCoreC3, cores);
    r.avgCoreC6 = Quotient(r.avgCoreC6, cores);
}

// ---------------- the sampling pass ----------------

void CPUSampler::SampleSocket(CPUReadings& r)
{
    // Package power comes first because the uncore share below is derived from it.
    SamplePackagePower(r);
    // These generations report no separate cores power.
    if (IsKnownServerGeneration()) {
        // Zeroed even when the generation has PP0 energy.
        r.pp0Power.value = 0;
        r.uncorePower.value = 0;
    } else {
        SamplePP0Power(r);
        // 45 W package minus 30 W PP0 gives 15 W.
        r.uncorePower.value = r.packagePower.value - r.pp0Power.value;
    }
    SampleCoreVoltages(r);
    SampleCoreTemperatures(r);
    // The uncore frequency is kept in m_uncoreFrequency, so the return value can be dropped.
    SampleFrequencies(r);
    SampleIPC(r);
    SampleCStates(r);
    // These copy the sampler's own groups into r; the next pass overwrites the originals.
    r.packageDTS = *SamplePackageDTS();
    r.packageTemperature = *SamplePackageTemperature();
    r.packageVoltage = *SamplePackageVoltage();
}
