/*
 * Tests RunRegisterPass, which reads or writes, or both, a range of MSR addresses on a range of
 * core/thread numbers of one socket through the Windows MSR interface and prints one line per
 * access. The fixture starts a simulated two-socket server and opens the MSR device in SetUp.
 * Tests define thread-scope registers whose values carry the processor and address, so every
 * printed value shows which register on which processor was reached. Cases cover access order,
 * range ends, failed accesses, passes ended by a stop token, and refused settings that must make
 * no driver request.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <stop_token>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/RegisterPass.h"
#include "hw/WindowsMSR.h"
#include "support/StartedSystemFixture.h"

namespace {

using platform::sim::RegisterScope;

// No test here defines this address, so any access to it fails.
constexpr uint32_t kUnknownMsr = 0x2100;

class RegisterPassTest : public StartedSystemFixture {
protected:
    std::unique_ptr<IMSR> msr;

    void SetUp() override
    {
        StartSystem("server");
        msr = CreateWindowsMSR();
        ASSERT_TRUE(msr->Open());
    }

    // The n-th logical processor of a socket as the machine lays them out.
    int ProcessorOf(int socket, int n) const
    {
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            if (machine->Processor(lp).socket == socket && n-- == 0)
                return lp;
        return -1;
    }

    // Thread-scope registers whose value names the processor and the address.
    void DefineTaggedRegisters(uint32_t from, uint32_t to)
    {
        // The counter is 64 bits wide so that a range ending at 0xFFFFFFFF ends instead of
        // wrapping back to 0 and looping forever.
        for (uint64_t wide = from; wide <= to; ++wide) {
            const auto a = static_cast<uint32_t>(wide);
            machine->DefineMsr(a, RegisterScope::Thread);
            for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
                machine->SetMsr(lp, a, Tag(lp, a));
        }
    }
    // The top byte is a fixed marker, bits 32 to 55 hold the processor, and the low 32 bits hold
    // the address. For example, processor 3 at 0x2000 gives 0xA500000300002000.
    static uint64_t Tag(int lp, uint32_t address) { return (uint64_t{0xA5} << 56) | (uint64_t(lp) << 32) | address; }

    std::string Run(const CCmdLineSettings& settings, RegisterPassResult expected)
    {
        std::ostringstream out;
        // Checks the pass's result as well as returning its printed text.
        EXPECT_EQ(RunRegisterPass(settings, TheSystem(), *msr, out), expected);
        return out.str();
    }
    static CCmdLineSettings Settings(bool read, bool write, int cpu, uint32_t from, uint32_t to, int start, int end)
    {
        CCmdLineSettings s;
        s.m_bReadMsr = read;
        s.m_bWriteMsr = write;
        s.m_nMsrCpu = cpu;
        s.m_msrFrom = from;
        s.m_msrTo = to;
        s.m_nThreadStart = start;
        s.m_nThreadEnd = end;
        return s;
    }
    // Builds an expected output line, with the value as 16 upper-case hex digits.
    static std::string Line(const char* verb, int cpu, int p, uint32_t address, uint64_t value)
    {
        char line[160];
        std::snprintf(line, sizeof line, "CPU %d, core/thread %d: %s MSR 0x%X, value= 0x%016llX\n", cpu, p, verb,
                      address, static_cast<unsigned long long>(value));
        return line;
    }
};

TEST_F(RegisterPassTest, ReadsEveryRegisterOfTheRangeOnEveryProcessorOfTheRange)
{
    DefineTaggedRegisters(0x2000, 0x2002);
    std::string expected;
    for (int p = 2; p <= 3; ++p)
        for (uint32_t a = 0x2000; a <= 0x2002; ++a)
            expected += Line("Read", 1, p, a, Tag(ProcessorOf(1, p), a));
    // Core/threads 2 and 3 of socket 1: every address of one processor is printed before the next
    // processor's, and each value is that processor's own tag.
    EXPECT_EQ(Run(Settings(true, false, 1, 0x2000, 0x2002, 2, 3), RegisterPassResult::Done), expected);
}

TEST_F(RegisterPassTest, AnEndBelowItsStartMeansTheStartAlone)
{
    DefineTaggedRegisters(0x2000, 0x2000);
    // An end of 1 below the start of 5 means processor 5 alone, and an end address below its start
    // means 0x2000 alone.
    EXPECT_EQ(Run(Settings(true, false, 0, 0x2000, 0x10, 5, 1), RegisterPassResult::Done),
              Line("Read", 0, 5, 0x2000, Tag(ProcessorOf(0, 5), 0x2000)));
}

TEST_F(RegisterPassTest, WritesComeBeforeReadsAndLandOnlyOnTheChosenProcessors)
{
    DefineTaggedRegisters(0x2000, 0x2001);
    CCmdLineSettings settings = Settings(true, true, 1, 0x2000, 0x2001, 4, 5);
    settings.m_msrData = 0x1122334455667788ull;
    std::string expected;
    // All writes to both processors and both addresses come first, then the reads, which show the
    // written value.
    for (const char* verb : {"Write", "Read"})
        for (int p = 4; p <= 5; ++p)
            for (uint32_t a = 0x2000; a <= 0x2001; ++a)
                expected += Line(verb, 1, p, a, settings.m_msrData);
    EXPECT_EQ(Run(settings, RegisterPassResult::Done), expected);

    EXPECT_EQ(machine->GetMsr(ProcessorOf(1, 4), 0x2001), settings.m_msrData);
    // Core/thread 3 of the same socket, and the same number on socket 0, keep their tags.
    EXPECT_EQ(machine->GetMsr(ProcessorOf(1, 3), 0x2000), Tag(ProcessorOf(1, 3), 0x2000));
    EXPECT_EQ(machine->GetMsr(ProcessorOf(0, 4), 0x2000), Tag(ProcessorOf(0, 4), 0x2000));
}

TEST_F(RegisterPassTest, AFailedAccessIsReportedAsAFailureNeverAsAValue)
{
    DefineTaggedRegisters(0x20FF, 0x20FF);
    // The first address reads normally. The second prints a failure line instead of a value, and
    // the pass reports AccessFailed.
    EXPECT_EQ(Run(Settings(true, false, 0, 0x20FF, kUnknownMsr, 0, 0), RegisterPassResult::AccessFailed),
              Line("Read", 0, 0, 0x20FF, Tag(ProcessorOf(0, 0), 0x20FF)) +
                  "CPU 0, core/thread 0: Read MSR 0x2100 failed.\n");

    // The end address 0 is below the start, so the write touches the unknown address alone.
    CCmdLineSettings write = Settings(false, true, 1, kUnknownMsr, 0, 7, 7);
    write.m_msrData = 5;
    EXPECT_EQ(Run(write, RegisterPassResult::AccessFailed), "CPU 1, core/thread 7: Write MSR 0x2100 failed.\n");
}

TEST_F(RegisterPassTest, ARangeEndingAtTheLastAddressEnds)
{
    DefineTaggedRegisters(0xFFFFFFFE, 0xFFFFFFFF);
    // Both of the last two addresses are read once, and the pass returns.
    EXPECT_EQ(Run(Settings(true, false, 0, 0xFFFFFFFE, 0xFFFFFFFF, 0, 0), RegisterPassResult::Done),
              Line("Read", 0, 0, 0xFFFFFFFE, Tag(ProcessorOf(0, 0), 0xFFFFFFFE)) +
                  Line("Read", 0, 0, 0xFFFFFFFF, Tag(ProcessorOf(0, 0), 0xFFFFFFFF)));
}

// A stop between two accesses ends the pass there and says how far it got; what was made counts.
TEST_F(RegisterPassTest, AStopEndsThePassBetweenTwoAccessesAndSaysHowFarItGot)
{
    DefineTaggedRegisters(0x2000, 0x2009);
    struct Case {
        bool read, write;
        int stopAfter;  // accesses made before the stop comes
        std::string last;
    };
    // Ten addresses on two processors make 20 reads, or 40 accesses with writes. After 13 reads,
    // thread 0's ten are done and three on thread 1 are made. After 25 accesses, all 20 writes are
    // done and five reads follow, the last at 0x2004 on thread 0.
    const Case cases[] = {
        {true, false, 0, ""},
        {true, false, 3, "Read MSR 0x2002 on CPU 1, core/thread 0"},
        {true, false, 13, "Read MSR 0x2002 on CPU 1, core/thread 1"},
        {true, true, 25, "Read MSR 0x2004 on CPU 1, core/thread 0"},
    };
    for (const Case& c : cases) {
        std::stop_source stop;
        if (c.stopAfter == 0)
            stop.request_stop();
        int accesses = 0;
        // The stop comes during the stopAfter-th request, and that access still completes and is
        // printed before the pass ends.
        machine->SetRequestHook([&](uint32_t) {
            if (++accesses == c.stopAfter)
                stop.request_stop();
        });
        CCmdLineSettings settings = Settings(c.read, c.write, 1, 0x2000, 0x2009, 0, 1);
        std::ostringstream out;
        // A stopped pass still reports Done.
        EXPECT_EQ(RunRegisterPass(settings, TheSystem(), *msr, out, stop.get_token()), RegisterPassResult::Done);
        machine->SetRequestHook({});
        const std::string text = out.str();
        const int total = c.write ? 40 : 20;
        // Each access made prints one line, and the stop message adds two newlines, a blank line
        // and its own.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.stopAfter + 2) << text;
        if (c.stopAfter == 0)
            EXPECT_TRUE(text.ends_with("\nRegister pass stopped before its first access.\n")) << text;
        else
            EXPECT_TRUE(text.ends_with("\nRegister pass stopped after " + std::to_string(c.stopAfter) + " of " +
                                       std::to_string(total) + " accesses (the last: " + c.last + ").\n"))
                << text;
    }
}

TEST_F(RegisterPassTest, RefusedRequestsAccessNothing)
{
    struct Case {
        CCmdLineSettings settings;
        std::string output;
    };
    // The server has two sockets of 56 core/threads, so CPU 2 or -1 and core/thread 56 or -1 are
    // refused, as is address 0. Each message is checked exactly.
    const std::vector<Case> cases = {
        {Settings(true, true, 2, 0x2000, 0, 0, 0), "CPU number is too big. CPU # must be 1 or less.\n"},
        {Settings(true, false, -1, 0x2000, 0, 0, 0), "CPU number is too big. CPU # must be 1 or less.\n"},
        {Settings(true, false, 0, 0, 0x1A0, 0, 0), "Invalid MSR address: 0x0\n"},
        {Settings(true, false, 0, 0x2000, 0, 0, 56), "Core/thread is too big. Max core/thread is 55\n"},
        {Settings(false, true, 1, 0x2000, 0, 56, 0), "Core/thread is too big. Max core/thread is 55\n"},
        {Settings(true, false, 0, 0x2000, 0, -1, 0), "Core/thread is too big. Max core/thread is 55\n"},
    };
    for (const auto& c : cases) {
        const uint64_t requestsBefore = machine->RequestCount();
        EXPECT_EQ(Run(c.settings, RegisterPassResult::Refused), c.output);
        // An unchanged request count shows the refusal came before any driver access.
        EXPECT_EQ(machine->RequestCount(), requestsBefore) << c.output;
    }
}

}  // namespace
