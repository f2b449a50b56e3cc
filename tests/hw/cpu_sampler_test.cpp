/*
 * Checks CPUSampler against the simulated machine's models. Each test starts a profile through
 * ModelFixture, builds one sampler and one CPUReadings per socket, moves the simulated clock, and
 * compares the readings with values worked out from the profile's ratios, power and activity.
 * Rates come from the difference between two passes, so most tests pass once, step the clock and
 * pass again. Register writes are counted from the machine's recorded requests. Samplers and
 * readings are dropped before the models they point to are stopped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hw/CPUSampler.h"
#include "platform/sim/ProcessorDynamics.h"
#include "support/ModelFixture.h"

namespace {

using platform::sim::MachineProfile;

// The simulated clock advances in microseconds, so this is one second.
constexpr uint64_t kSecond = 1'000'000;
// The request code that Writes and AllWrites treat as a register write; the target register number
// is the first 4 bytes of the request's input.
constexpr uint32_t kWriteMsrCode = 0x222418;
// Server: ratios 25 (base) to 38 (max turbo) of 100 MHz, 2.5 GHz time-stamp counter, TjMax 92,
// 205 W TDP and 41 W idle in units of 1/16384 J, 90 percent of halted time in C6.
constexpr double kMaxTurboHz = 3.8e9;
constexpr double kBaseHz = 2.5e9;
// At this unit, 1 W for 1 s is 16384 counts, and one count sets the tolerance of the power checks.
constexpr double kEnergyUnit = 1.0 / 16384;
// Sampling intervals: at exactly 1 s a rate equals its raw delta, so 1 s alone hides a lost division.
constexpr uint64_t kIntervals[] = {kSecond / 2, kSecond, 2 * kSecond};

class CPUSamplerTest : public ModelFixture {
protected:
    std::vector<std::unique_ptr<CPUSampler>> samplers;
    std::vector<CPUReadings> readings;

    // Mode 2 is the default counter mode. With `program` false, the sampler sets up without
    // writing the counters.
    void StartSampling(const std::string& profile, int mode = 2, bool program = true)
    {
        Start(profile);
        StartModels(mode, program);
    }
    void StartSampling(MachineProfile profile, int mode = 2, bool program = true)
    {
        Start(std::move(profile));
        StartModels(mode, program);
    }
    void StopSampling()
    {
        // The samplers and readings are cleared before Stop, because the samplers hold pointers to
        // the models that Stop tears down.
        samplers.clear();
        readings.clear();
        Stop();
    }
    void TearDown() override
    {
        samplers.clear();
        readings.clear();
        ModelFixture::TearDown();
    }
    void Pass()
    {
        for (size_t s = 0; s < samplers.size(); ++s)
            samplers[s]->SampleSocket(readings[s]);
    }
    // Two passes a step apart: the second shows the step.
    void StepAndPass(uint64_t us = kSecond)
    {
        machine->AdvanceMicroseconds(us);
        Pass();
    }
    void SetActivity(int lp, double busy) { platform::sim::SetActivity(*machine, lp, busy); }
    void SetSocketActivity(int socket, double busy)
    {
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            if (machine->Processor(lp).socket == socket)
                SetActivity(lp, busy);
    }
    std::shared_ptr<platform::sim::ProcessorDynamics> Dynamics() const
    {
        return platform::sim::ProcessorDynamics::Of(*machine);
    }
    // Uses at(), so an index past the socket's entries throws instead of reading out of range.
    ThreadReadings& Thread(int socket, int n) { return *readings.at(socket).threads.at(n); }
    // Writes of `msr` requested on `lp` since recording started.
    size_t Writes(uint32_t msr, int lp) const
    {
        size_t count = 0;
        for (const auto& r : machine->RecordedRequests()) {
            uint32_t target = 0;
            // A request shorter than 4 bytes leaves `target` at 0 and matches no register.
            if (r.code == kWriteMsrCode && r.input.size() >= 4)
                std::memcpy(&target, r.input.data(), 4);
            count += r.code == kWriteMsrCode && target == msr && r.processor == lp;
        }
        return count;
    }
    size_t AllWrites() const
    {
        size_t count = 0;
        for (const auto& r : machine->RecordedRequests())
            count += r.code == kWriteMsrCode;
        return count;
    }
    uint64_t LiveMsr(int lp, uint32_t msr) const
    {
        uint64_t value = 0;
        EXPECT_TRUE(machine->ExecuteReadMsr(lp, msr, value));
        return value;
    }
    void StartModels(int mode, bool program)
    {
        CreateModels();
        for (size_t s = 0; s < cpus.size(); ++s) {
            // One sampler per socket, each sized from its own processor model's thread count.
            samplers.push_back(std::make_unique<CPUSampler>(cpus[s].get(), uncores[s].get(), msr.get()));
            samplers.back()->SetCounterMode(mode);
            EXPECT_TRUE(samplers.back()->SetupCounters(program));
            readings.emplace_back();
            readings.back().AddThreads(static_cast<int>(cpus[s]->GetThreadCount()));
        }
    }
};

struct GenerationCase {
    uint32_t signature;
    bool dravik, ostrel, quennor, pellum;
    const char* codeName;
};

TEST_F(CPUSamplerTest, GenerationTestsAndNamesGoBySignatureAndStepping)
{
    const GenerationCase cases[] = {
        {0x50654, true, false, false, false, "Dravik"},  {0x50657, false, true, false, false, "Ostrel"},
        {0x406E3, true, false, false, false, "Dravik"},  {0x506E5, false, true, false, false, "Ostrel"},
        {0x206D7, false, false, false, false, "Orvale"}, {0x306E4, false, false, false, false, "Orvale"},
        {0x306F2, false, false, false, true, "Pellum"},  {0x306C3, false, false, false, true, "Pellum"},
        {0x406F1, false, false, true, false, "Quennor"}, {0x40661, false, false, true, false, "Quennor"},
        {0x306A9, false, false, false, false, ""},
    };
    for (const GenerationCase& c : cases) {
        SCOPED_TRACE(c.signature);
        // Each case restarts sampling on the "ws" profile with only the signature replaced. The
        // last case matches no generation and gets an empty code name.
        MachineProfile p = Profile("ws");
        p.signature = c.signature;
        StartSampling(std::move(p));
        const CPUSampler& sampler = *samplers[0];
        EXPECT_EQ(sampler.IsDravik(), c.dravik);
        EXPECT_EQ(sampler.IsOstrel(), c.ostrel);
        EXPECT_EQ(sampler.IsQuennor(), c.quennor);
        EXPECT_EQ(sampler.IsPellum(), c.pellum);
        EXPECT_EQ(sampler.GetCodeName(), c.codeName);
        EXPECT_EQ(sampler.GetCPU(), cpus[0].get());
        StopSampling();
    }
}

TEST_F(CPUSamplerTest, SegmentNameFromTheCapabilityRegisterOfDravikAndOstrelOnly)
{
    StartSampling("server");
    // Capability register 0 of socket 0: bus 0x17, device 30, function 3, offset 0x84.
    const uint32_t capid0 = machine->GetPciDword(0x17, 30, 3, 0x84) & ~0x38u;
    const char* const names[8] = {"HEDT", "Fabric", "Workstation", "FPGA", "", "", "", "Server"};
    for (uint32_t segment = 0; segment < 8; ++segment) {
        machine->SetPciDword(0x17, 30, 3, 0x84, capid0 | (segment << 3));
        EXPECT_EQ(samplers[0]->GetSegmentName(), names[segment]) << segment;
    }
    // Only socket 0's register was changed.
    EXPECT_EQ(samplers[1]->GetSegmentName(), "Server") << "socket 1 has its own register";
    EXPECT_EQ(samplers[1]->GetErrorText(), "");
    StopSampling();

    // A profile of another generation reports no segment name.
    StartSampling("legacy-ep");
    EXPECT_EQ(samplers[0]->GetSegmentName(), "");
}

TEST_F(CPUSamplerTest, SetupProgramsEveryThreadOfItsSocketAndRestorePutsBackWhatItSaved)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Start("server");
        // Values left by someone else, different on every processor.
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp) {
            ASSERT_TRUE(machine->ExecuteWriteMsr(lp, 0x38F, (static_cast<uint64_t>(lp % 8) << 32) | (lp % 16)));
            ASSERT_TRUE(machine->ExecuteWriteMsr(lp, 0x38D, static_cast<uint64_t>(lp * 37) & 0xFFF));
        }
        std::vector<uint64_t> global, fixed;
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp) {
            global.push_back(machine->GetMsr(lp, 0x38F));
            fixed.push_back(machine->GetMsr(lp, 0x38D));
        }
        StartModels(mode, true);
        // Threads 0 to 55 belong to socket 0 (28 cores of 2 threads), and 56 is the first thread
        // of socket 1.
        for (int lp = 0; lp < 56; ++lp) {
            EXPECT_EQ(machine->GetMsr(lp, 0x38F), 0x7'0000000Full) << lp;
            EXPECT_EQ(machine->GetMsr(lp, 0x38D), mode == 2 ? 0x337u : 0x377u) << lp;
        }
        EXPECT_EQ(machine->GetMsr(56, 0x38F), 0x7'0000000Full) << "each socket programs its own";

        machine->SetRecordRequests(true);
        samplers[0]->RestoreCounters();
        // Only socket 0 is restored: 2 registers on each of its 56 threads makes 112 writes, while
        // socket 1 keeps its programmed values.
        EXPECT_EQ(AllWrites(), 2u * 56);
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp) {
            EXPECT_EQ(machine->GetMsr(lp, 0x38F), lp < 56 ? global[lp] : 0x7'0000000Full) << lp;
            EXPECT_EQ(machine->GetMsr(lp, 0x38D), lp < 56 ? fixed[lp] : (mode == 2 ? 0x337u : 0x377u)) << lp;
        }
        // Recording restarts here, so only the second restore's writes are counted.
        machine->SetRecordRequests(true);
        samplers[0]->RestoreCounters();
        EXPECT_EQ(AllWrites(), 0u) << "a second restore writes nothing";
        StopSampling();
    }
}

TEST_F(CPUSamplerTest, SetupWithoutProgrammingWritesNothingYetRestoresOnce)
{
    Start("server");
    ASSERT_TRUE(machine->ExecuteWriteMsr(5, 0x38D, 0x0B0));
    machine->SetRecordRequests(true);
    StartModels(2, false);
    EXPECT_EQ(AllWrites(), 0u);
    samplers[0]->RestoreCounters();
    // Even a sampler that never programmed saves the values and writes them back once.
    EXPECT_EQ(Writes(0x38F, 5), 1u);
    EXPECT_EQ(Writes(0x38D, 5), 1u);
    EXPECT_EQ(machine->GetMsr(5, 0x38D), 0x0B0u);
    samplers[0]->RestoreCounters();
    EXPECT_EQ(Writes(0x38D, 5), 1u);
}

TEST_F(CPUSamplerTest, ControlsThatCannotBeReadAreNeitherProgrammedNorRestored)
{
    Start("server");
    ASSERT_TRUE(machine->ExecuteWriteMsr(3, 0x38F, 0x1'00000001));
    // Reads of the global control fail on processor 3 only.
    machine->SetMsrHooks(0x38F, [](platform::sim::SimMachine& m, int lp, uint64_t& value) {
        value = m.GetMsr(lp, 0x38F);
        return lp != 3;
    });
    machine->SetRecordRequests(true);
    StartModels(2, true);
    samplers[0]->RestoreCounters();
    // The read on processor 3 fails, so nothing is saved for that register there; processor 3's
    // other register and processor 2 each get one write at setup and one at restore.
    EXPECT_EQ(Writes(0x38F, 3), 0u) << "neither programmed nor overwritten with 0 at restore";
    EXPECT_EQ(machine->GetMsr(3, 0x38F), 0x1'00000001u);
    EXPECT_EQ(Writes(0x38D, 3), 2u);
    EXPECT_EQ(Writes(0x38F, 2), 2u);
}

TEST_F(CPUSamplerTest, PackagePowerFromEnergyDeltasAcrossAWrap)
{
    // Watts are energy over the time between the passes, whatever that time is.
    for (uint64_t interval : kIntervals) {
        SCOPED_TRACE(interval);
        const double seconds = static_cast<double>(interval) / kSecond;
        StartSampling("server");
        // 50 percent busy on socket 0 gives 41 + 0.5 * 164 = 123 W; socket 1 stays idle at 41 W.
        SetSocketActivity(0, 0.5);
        // At 123 W even the shortest step adds about 1,007,616 counts (61.5 J), well past the
        // 500,000 left before the wrap.
        machine->SetMsr(0, 0x611, 0xFFFFFFFFull - 500'000);  // wraps within the next step
        Pass();
        StepAndPass(interval);
        // 41 W idle + 0.5 * 164 W; the wrap costs the energy form one count.
        EXPECT_NEAR(readings[0].packagePower.value, 123 - kEnergyUnit / seconds, kEnergyUnit / 4);
        EXPECT_NEAR(readings[1].packagePower.value, 41, kEnergyUnit / 4);
        EXPECT_EQ(readings[0].pp0Power.value, 0) << "no separate cores power on this generation";
        EXPECT_EQ(readings[0].uncorePower.value, 0);

        // An implausible jump (here over 1000 W) keeps the previous reading; 0 W is accepted.
        const double previous = readings[0].packagePower.value;
        // Adds 1200 W worth of counts for the interval on top of what the model counts itself.
        machine->SetMsr(0, 0x611, machine->GetMsr(0, 0x611) + static_cast<uint64_t>(1200 * 16384 * seconds));
        StepAndPass(interval);
        EXPECT_EQ(readings[0].packagePower.value, previous);
        Pass();  // no time passed, nothing counted: 0/0 reads 0 W
        EXPECT_EQ(readings[0].packagePower.value, 0);
        StopSampling();
    }
}

TEST_F(CPUSamplerTest, CoresAndUncorePowerWhereTheGenerationReportsThem)
{
    MachineProfile p = Profile("desktop-gfx");
    // This signature is one the generation table treats as Orvale.
    p.signature = 0x206D7;  // a generation with cores power and no zeroing rule
    StartSampling(std::move(p));
    SetSocketActivity(0, 1.0);
    for (uint64_t interval : kIntervals) {
        Pass();
        StepAndPass(interval);
        // 45 W TDP, 9 W idle.
        EXPECT_NEAR(readings[0].packagePower.value, 45, kEnergyUnit / 2) << interval;
        EXPECT_NEAR(readings[0].pp0Power.value, 36, kEnergyUnit / 2) << interval;
        // Uncore power is what the package draws beyond the cores: 45 - 36 = 9 W.
        EXPECT_NEAR(readings[0].uncorePower.value, 9, kEnergyUnit) << interval;
    }

    // A processor model without the energy capabilities leaves the cells alone.
    CPU plain(0, msr.get(), topology.get());
    CPUSampler sampler(&plain, uncores[0].get(), msr.get());
    CPUReadings r;
    r.packagePower.value = 7;
    r.pp0Power.value = 8;
    sampler.SamplePackagePower(r);
    sampler.SamplePP0Power(r);
    EXPECT_EQ(r.packagePower.value, 7);
    EXPECT_EQ(r.packagePower.curTime, 0u);
    EXPECT_EQ(r.pp0Power.value, 8);
}

TEST_F(CPUSamplerTest, FrequencyAndUtilisationFromTheCycleCountersOfEitherMode)
{
    for (int mode : {1, 2})
    for (uint64_t interval : kIntervals) {
        SCOPED_TRACE(mode);
        SCOPED_TRACE(interval);
        StartSampling("server", mode);
        // Socket 0 nearly idle (max turbo), socket 1 fully busy (base ratio).
        SetActivity(0, 1.0);
        SetActivity(1, 0.5);
        SetActivity(2, 0.25);
        SetSocketActivity(1, 1.0);
        Pass();
        StepAndPass(interval);
        struct Expected {
            int n;
            double hz, percent;
        };
        for (const Expected& e : {Expected{0, kMaxTurboHz, 100}, Expected{1, kMaxTurboHz, 50},
                                  Expected{2, kMaxTurboHz, 25}, Expected{3, 0, 0}}) {
            EXPECT_NEAR(Thread(0, e.n).frequency.value, e.hz, 2) << e.n;
            EXPECT_NEAR(Thread(0, e.n).utilisation.value, e.percent, 1e-6) << e.n;
        }
        EXPECT_NEAR(Thread(0, 0).tsc.value, kBaseHz, 1e-3);
        EXPECT_NEAR(Thread(1, 55).frequency.value, kBaseHz, 2);
        // Only threads 0 to 2 run, so the socket's average is 3 * 3.8 GHz / 56 threads.
        EXPECT_NEAR(readings[0].avgFrequency, 3 * kMaxTurboHz / 56, 1);
        // Utilisation averages 100 + 50 + 25 = 175 over 56 threads, which is 3.125.
        EXPECT_NEAR(readings[0].avgUtilisation, 175.0 / 56, 1e-6) << "halted threads count as 0, never NaN";
        EXPECT_NEAR(readings[1].avgUtilisation, 100, 1e-6);
        EXPECT_EQ(samplers[0]->GetUncoreFrequency(), 18 * 1e8);

        // Cycles counted with no reference cycles: the frequency keeps its previous value.
        const uint32_t actualCycles = mode == 2 ? 0x30A : 0xE8;
        SetActivity(0, 0);
        ASSERT_TRUE(machine->ExecuteWriteMsr(0, actualCycles, LiveMsr(0, actualCycles) + 4'000'000'000ull));
        StepAndPass(interval);
        EXPECT_NEAR(Thread(0, 0).frequency.value, kMaxTurboHz, 2);
        EXPECT_EQ(Thread(0, 0).utilisation.value, 0);
        EXPECT_NEAR(readings[0].avgFrequency, 3 * kMaxTurboHz / 56, 1) << "the average uses the kept value";
        StopSampling();
    }
}

TEST_F(CPUSamplerTest, ThrottledClockSeparatesTheReferenceCountersOfTheTwoModes)
{
    // Thread 0 busy with its clock stopped half the time: MPERF counts all of its C0 time,
    // the fixed reference counter only the time the clock runs.
    struct Case {
        int mode;
        double hz, percent;
    };
    for (const Case& c : {Case{1, kMaxTurboHz / 2, 100}, Case{2, kMaxTurboHz, 50}})
    for (uint64_t interval : {kSecond / 2, 2 * kSecond}) {
        SCOPED_TRACE(c.mode);
        SCOPED_TRACE(interval);
        StartSampling("server", c.mode);
        SetActivity(0, 1.0);
        Dynamics()->SetClockShare(0, 0.5);
        Pass();
        StepAndPass(interval);
        EXPECT_NEAR(Thread(0, 0).frequency.value, c.hz, 2);
        EXPECT_NEAR(Thread(0, 0).utilisation.value, c.percent, 1e-6);
        EXPECT_NEAR(Thread(0, 0).c0Residency.value, 100, 1e-6) << "stopped clocks are still C0";
        StopSampling();
    }
}

TEST_F(CPUSamplerTest, IPCFollowsTheScopesTheCountersWereProgrammedWith)
{
    // Core 0: thread 0 busy at IPC 2, thread 1 half busy at IPC 1. Core 1: thread 2 busy at
    // IPC 1.5 beside a halted thread 3. Everything else halted. Instructions always count
    // for the whole core; cycles per thread in mode 2 and per core in mode 1.
    struct Case {
        int mode;
        double ipc[6];
    };
    // Mode 2 divides core 0's instructions (2 * 1 + 1 * 0.5 = 2.5 per unit of time) by each
    // thread's own cycles: 2.5 / 1 and 2.5 / 0.5. Mode 1 divides by the core's cycles, 1 + 0.5 =
    // 1.5, which gives 2.5 / 1.5 = 9.5 / 5.7 for both threads.
    for (const Case& c : {Case{2, {2.5, 5.0, 1.5, 0, 0, 0}}, Case{1, {9.5 / 5.7, 9.5 / 5.7, 1.5, 1.5, 0, 0}}}) {
        SCOPED_TRACE(c.mode);
        StartSampling("server", c.mode);
        SetActivity(0, 1.0);
        SetActivity(1, 0.5);
        SetActivity(2, 1.0);
        Dynamics()->SetInstructionsPerCycle(0, 2.0);
        Dynamics()->SetInstructionsPerCycle(1, 1.0);
        Dynamics()->SetInstructionsPerCycle(2, 1.5);
        Pass();
        StepAndPass();
        double sum = 0;
        for (int n = 0; n < 6; ++n) {
            EXPECT_NEAR(Thread(0, n).ipc, c.ipc[n], 1e-9) << n;
            sum += c.ipc[n];
        }
        // The socket average divides the sum over all 56 threads, halted ones included.
        EXPECT_NEAR(readings[0].avgIPC, sum / 56, 1e-9);
        EXPECT_EQ(readings[1].avgIPC, 0) << "a halted socket: 0/0 is 0";
        StopSampling();
    }
}

TEST_F(CPUSamplerTest, CStateResidenciesPerThreadCoreAndPackage)
{
    StartSampling("server");
    SetActivity(0, 1.0);
    SetActivity(1, 0.5);
    SetActivity(2, 0.25);
    Pass();  // at time 0: no ticks yet, every residency 0
    StepAndPass();
    // C0 from the reference cycles; core C6 is 90 percent of the time both threads halt.
    const double c0[] = {100, 50, 25, 0, 0, 0};
    for (int n = 0; n < 6; ++n) {
        EXPECT_NEAR(Thread(0, n).c0Residency.value, c0[n], 1e-6) << n;
        EXPECT_NEAR(Thread(0, n).c1Residency.value, 100 - c0[n], 1e-6) << "first C6 share was 0";
    }
    EXPECT_NEAR(Thread(0, 0).coreC6Residency.value, 0, 1e-6);
    EXPECT_NEAR(Thread(0, 1).coreC6Residency.value, 67.5, 1e-6);
    EXPECT_NEAR(Thread(0, 2).coreC6Residency.value, 90, 1e-6);
    EXPECT_EQ(Thread(0, 2).coreC3Residency.value, 0);
    EXPECT_EQ(Thread(0, 2).coreC7Residency.value, 0);
    EXPECT_NEAR(readings[0].avgC0, 175.0 / 56, 1e-6);
    // Core C6 averages over the 28 cores: 0 for core 0, 67.5 for core 1 and 90 for each of the
    // other 26.
    EXPECT_NEAR(readings[0].avgCoreC6, (67.5 + 26 * 90) / 28, 1e-6);
    EXPECT_EQ(readings[0].packageC6.value, 0) << "socket 0 never rested as a whole";
    EXPECT_NEAR(readings[1].packageC6.value, 90, 1e-6);
    // Socket 1 is wholly idle: 90 percent of the time in C6 and the other 10 in C2.
    EXPECT_NEAR(readings[1].packageC2.value, 10, 1e-6);
    EXPECT_EQ(readings[1].packageC3.value, 0);

    StepAndPass();
    // C1 takes the core's C6 share of the previous pass; threads 4 and 5 share entry 2.
    const double c1[] = {0, 50, 100 - 25 - 67.5, 100 - 67.5, 10, 10};
    for (int n = 0; n < 6; ++n)
        EXPECT_NEAR(Thread(0, n).c1Residency.value, c1[n], 1e-6) << n;
    EXPECT_NEAR(readings[1].avgC1, 10, 1e-6);
}

TEST_F(CPUSamplerTest, CoreTemperaturesVoltagesAndThermalFlags)
{
    StartSampling("server");
    SetActivity(4, 1.0);  // core 2 of socket 0
    Pass();
    // After 3 s the heating core has reached 22 of its 35 degrees of rise.
    StepAndPass(3 * kSecond);  // one time constant: 22 of 35 degrees
    // Idle readouts: 50 + core % 4 below TjMax 92 on socket 0.
    EXPECT_EQ(Thread(0, 2).coreDTS.value, 52u - 22);
    EXPECT_EQ(Thread(0, 2).coreTemperature.value, 92u - 30);
    EXPECT_EQ(Thread(0, 3).coreTemperature.value, 92u - 53);
    // The package reports the smallest distance to TjMax among its cores.
    EXPECT_EQ(readings[0].packageDTS.value, 30u) << "the hottest core";
    EXPECT_EQ(readings[0].packageTemperature.value, 62u);
    EXPECT_EQ(readings[1].packageTemperature.value, 92u - 47);
    EXPECT_EQ(readings[0].packageTemperature.min, 200u);

    // Core voltages 0x1A00 + 0x20 * (core % 4) in 1/8192 V.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Thread(1, i).coreVoltage.value, (0x1A00 + 0x20 * i) / 8192.0) << i;
    // The four core offsets 0, 0x20, 0x40 and 0x60 average to 0x30.
    EXPECT_NEAR(readings[1].avgVoltage, (0x1A00 + 0x30) / 8192.0, 1e-12);
    // 0x1A00 / 8192 is 0.8125.
    EXPECT_EQ(readings[1].packageVoltage.value, 0.8125);
    EXPECT_EQ(readings[1].packageVoltage.min, 1e10) << "the sampler's whole group is copied";

    struct FlagCase {
        uint32_t status;
        uint32_t flags[6];  // status, log, PROCHOT, PROCHOT log, critical, critical log
    };
    // The expected flags show bits 0 to 5 in the order of the flags array: 0x2A sets only the log
    // bits and 0x15 only the live ones.
    for (const FlagCase& c : {FlagCase{0x2A, {0, 1, 0, 1, 0, 1}}, FlagCase{0x15, {1, 0, 1, 0, 1, 0}}}) {
        // Only the low 6 bits of processor 10 (core 5) change; the rest of the register keeps its
        // value.
        machine->SetMsr(10, 0x19C, (machine->GetMsr(10, 0x19C) & ~0x3Full) | c.status);  // core 5
        samplers[0]->SampleCoreTemperatures(readings[0]);
        const ThreadReadings& t = Thread(0, 5);
        const uint32_t got[] = {t.thermalStatus.value,       t.thermalStatusLog.value, t.prochot.value,
                                t.prochotLog.value,          t.criticalTemperature.value,
                                t.criticalTemperatureLog.value};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], c.flags[i]) << std::hex << c.status << " flag " << i;
        // The neighbouring core 4 stays clear, so the sampler reads each core's own register.
        EXPECT_EQ(Thread(0, 4).thermalStatusLog.value, 0u);
    }
}

TEST_F(CPUSamplerTest, ThreadEntriesMissingFromTheRecordAreAnError)
{
    StartSampling("desktop");
    CPUReadings tooFew;
    // A record with 4 thread entries, fewer than the desktop profile's thread count.
    tooFew.AddThreads(4);
    EXPECT_THROW(samplers[0]->SampleFrequencies(tooFew), std::out_of_range);
}

}  // namespace
