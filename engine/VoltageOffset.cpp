/*
 * Raises and undoes the nTDP voltage offset through the CPU's overclocking mailbox, where each
 * command is a write followed by status reads until the mailbox is idle. RaiseVoltageOffset
 * samples package power on every qualifying socket, then raises one socket at a time through
 * RaiseSocket, which steps the offset until power nears TDP. Raise commands are checked by
 * StrictPoll and their failures logged; UndoVoltageOffset only waits through PollMailbox.
 */
#include "VoltageOffset.h"

#include <chrono>
#include <memory>
#include <optional>

#include "StopWait.h"

namespace {

using std::chrono::milliseconds;

constexpr uint32_t kEnablePerCoreOverride = 0x80000015;
constexpr uint32_t kPerCoreOverrideData = 8;
constexpr uint32_t kSetCoreOffset = 0x80000011;
constexpr uint32_t kSetClrOffset = 0x80000211;
// An offset sits at bit 21 of the data word: 2 mV gives 2 << 21 = 0x400000.
constexpr int kOffsetShift = 21;
constexpr uint32_t kUndoData = 1u << kOffsetShift;
constexpr int kFirstOffset = 2;
constexpr int kOffsetStep = 2;
constexpr int kMaxOffset = 200;
// With a TDP of 200 W the climb stops once a sample reaches 196 W.
constexpr double kPowerShareOfTdp = 0.98;

struct MailboxStatus {
    uint32_t returnCode = 0;
    uint32_t busy = 0;
};

MailboxStatus ReadMailbox(CPU& cpu)
{
    MailboxStatus status;
    uint32_t data = 0;
    uint32_t highWord = 0;
    cpu.ReadOCMailbox(status.returnCode, status.busy, data, highWord);
    return status;
}

// Reads up to `maxReads` times, stopping at the first read from the `minReads`-th on that is not busy.
void PollMailbox(CPU& cpu, int minReads, int maxReads)
{
    // At least minReads reads always happen, with no pause between them; a mailbox still busy
    // after maxReads is given up silently.
    for (int read = 1; read <= maxReads; ++read) {
        if (ReadMailbox(cpu).busy == 0 && read >= minReads)
            return;
    }
}

// Up to 5 reads, 10 ms apart; done at the 4th or 5th read when neither busy nor failed. A
// failed poll gives the return code of its last read.
struct StrictPollResult {
    bool done = false;
    uint32_t returnCode = 0;
    // A poll still busy after five reads whose last code was 0 counts as neither done nor failed.
    bool Failed() const { return !done && returnCode != 0; }
};

StrictPollResult StrictPoll(CPU& cpu)
{
    constexpr int kReads = 5;
    constexpr int kFirstAccepted = 4;
    StrictPollResult result;
    // Pauses fall after reads 1 to 4, so read 4, the first that can finish the poll, comes at
    // least 30 ms after the command.
    for (int read = 1; read <= kReads; ++read) {
        const MailboxStatus status = ReadMailbox(cpu);
        result.returnCode = status.returnCode;
        if (read >= kFirstAccepted && status.busy == 0 && status.returnCode == 0) {
            result.done = true;
            return result;
        }
        if (read < kReads)
            PauseOnMachineClock({}, milliseconds(10));  // the command is under way: never cut short
    }
    return result;
}

// One socket's package power, through its sampler.
class PackagePower {
public:
    explicit PackagePower(CPUSampler& sampler) : m_sampler(sampler)
    {
        m_readings.AddThreads(static_cast<int>(sampler.GetCPU()->GetThreadCount()));
        m_sampler.SamplePackagePower(m_readings);  // primes the rate
    }
    // Watts, or nothing when no energy was counted since the last sample: a package that
    // runs always uses some, so the counter could not be read.
    std::optional<double> Sample()
    {
        m_sampler.SamplePackagePower(m_readings);
        const CounterReading& cell = m_readings.packagePower;
        if (!m_sampler.GetCPU()->HasPackageEnergy() || cell.lastDelta <= 0 || cell.curTime <= cell.prevTime)
            return std::nullopt;
        return cell.value;
    }
    double Last() const { return m_readings.packagePower.value; }

private:
    CPUSampler& m_sampler;
    CPUReadings m_readings;
};

bool Qualifies(System& system, const std::vector<bool>& chosen, unsigned socket)
{
    // A socket past the end of `chosen` counts as not chosen.
    return socket < chosen.size() && chosen[socket] && system.GetCPUSampler(socket)->GetCPU()->IsNonProductionPart();
}

// Steps one socket's offset up; the offset reached in millivolts.
int RaiseSocket(int socket, CPU& cpu, PackagePower& power, CRunLog& log, std::stop_token stop)
{
    const double threshold = kPowerShareOfTdp * cpu.ReadTDP();
    bool error = false;
    // An enable failure is remembered, so the walk ends after at most one offset step.
    cpu.WriteOCMailbox(kPerCoreOverrideData, kEnablePerCoreOverride);
    if (const auto poll = StrictPoll(cpu); poll.Failed()) {
        error = true;
        log.Error("CPU_%d: Error enabling per-core voltage override (code: 0x%x).\n", socket, poll.returnCode);
    }
    int k = kFirstOffset;
    for (;;) {
        // The sample after this wait covers the previous step's offset; a stop during the wait
        // ends the walk.
        if (!PauseOnMachineClock(stop, milliseconds(100)))
            break;
        const auto watts = power.Sample();
        if (!watts) {
            log.Error("CPU_%d: Package power cannot be read; the voltage offset is not raised further.\n", socket);
            break;
        }
        if (*watts >= threshold)
            break;
        const uint32_t data = static_cast<uint32_t>(k) << kOffsetShift;
        // A failing core is logged, the other cores still get this step, and the CLR write follows
        // before the error ends the walk.
        for (unsigned core = 0; core < cpu.GetCoreCount(); ++core) {
            cpu.WriteCoreOCMailbox(core, data, kSetCoreOffset);
            if (const auto poll = StrictPoll(cpu); poll.Failed()) {
                error = true;
                log.Error("CPU_%d:  Error overclocking IA domain (code: 0x%x).\n", socket, poll.returnCode);
            }
        }
        cpu.WriteOCMailbox(data, kSetClrOffset);
        if (const auto poll = StrictPoll(cpu); poll.Failed()) {
            log.Error("CPU_%d:  Error overclocking CLR domain (code: 0x%x).\n", socket, poll.returnCode);
            break;
        }
        if (error)
            break;
        k += kOffsetStep;
        if (k > kMaxOffset)
            break;
    }
    // A walk that writes every step up to 200 ends with k = 202 and reports 200; one that breaks
    // before its first write reports 0; one that breaks on an error at step k reports the step
    // before it.
    return k - kOffsetStep;
}

}  // namespace

void RaiseVoltageOffset(System& system, const std::vector<bool>& chosen, CRunLog& log, std::stop_token stop)
{
    log.Info("Overclocking...\n");
    // Samplers exist before the 2-second wait, so each socket's first sample spans at least that
    // wait.
    std::vector<std::pair<unsigned, std::unique_ptr<PackagePower>>> sockets;
    for (unsigned s = 0; s < system.GetSocketCount(); ++s) {
        if (Qualifies(system, chosen, s))
            sockets.emplace_back(s, std::make_unique<PackagePower>(*system.GetCPUSampler(s)));
    }
    // With no qualifying socket, or a stop during the wait, no socket is written.
    if (sockets.empty() || !PauseOnMachineClock(stop, milliseconds(2000)))
        return;
    for (auto& [s, power] : sockets) {
        CPU& cpu = *system.GetCPUSampler(s)->GetCPU();
        const int socket = static_cast<int>(s);
        power->Sample();
        log.Info("CPU_%d: Power (before) = %.1f W\n", socket, power->Last());
        const int offset = RaiseSocket(socket, cpu, *power, log, stop);
        log.Info("CPU_%d: OC = %u mV\n", socket, static_cast<unsigned>(offset));
        // A stop here skips the after-power line and leaves the remaining sockets unraised.
        if (!PauseOnMachineClock(stop, milliseconds(1000)))
            return;
        power->Sample();
        log.Info("CPU_%d: Power (after) = %.1f W\n", socket, power->Last());
    }
}

void UndoVoltageOffset(System& system, const std::vector<bool>& chosen, CRunLog& log)
{
    log.Info("Underclocking...\n");
    for (unsigned s = 0; s < system.GetSocketCount(); ++s) {
        if (!Qualifies(system, chosen, s))
            continue;
        CPU& cpu = *system.GetCPUSampler(s)->GetCPU();
        PollMailbox(cpu, 1, 10);
        for (unsigned core = 0; core < cpu.GetCoreCount(); ++core) {
            cpu.WriteCoreOCMailbox(core, kUndoData, kSetCoreOffset);
            // A write while the mailbox is busy is lost: wait for each core's command.
            PollMailbox(cpu, 4, 10);
        }
        // Undoing takes no stop token, so none of its waits end early.
        PauseOnMachineClock({}, milliseconds(10));
        // The CLR domain gets the same data word as the cores: offset 1 at bit 21.
        cpu.WriteOCMailbox(kUndoData, kSetClrOffset);
        PollMailbox(cpu, 4, 10);
    }
}
