/*
 * Runs the console register pass on one socket. It first checks the socket number, the start
 * address and both thread ends. It then writes and/or reads each model-specific register in the
 * address range on each logical processor in the thread range, printing one line per access. The
 * whole write pass finishes before any read begins. A stop between accesses ends the pass with a
 * line saying how many of the planned accesses were made.
 */
#include "RegisterPass.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>

#include "hw/IMSR.h"
#include "hw/System.h"
#include "platform/Format.h"

namespace {

// One line per access: the value, or that the access failed.
void PrintAccess(std::ostream& out, const char* verb, int socket, int processor, uint32_t address,
                 std::optional<uint64_t> value)
{
    char line[160];
    if (value)
        std::snprintf(line, sizeof line, "CPU %d, core/thread %d: %s MSR 0x%X, value= 0x%016llX\n", socket, processor,
                      verb, address, static_cast<unsigned long long>(*value));
    else
        std::snprintf(line, sizeof line, "CPU %d, core/thread %d: %s MSR 0x%X failed.\n", socket, processor, verb,
                      address);
    out << line;
}

}  // namespace

RegisterPassResult RunRegisterPass(const CCmdLineSettings& settings, const System& system, IMSR& msr,
                                   std::ostream& out, std::stop_token stop)
{
    char line[128];
    const unsigned socketCount = system.GetSocketCount();
    const int socket = settings.m_nMsrCpu;
    // A negative or too large socket is refused before any CPU is looked up; with 2 sockets the
    // message says 1 or less.
    if (socket < 0 || static_cast<unsigned>(socket) >= socketCount) {
        std::snprintf(line, sizeof line, "CPU number is too big. CPU # must be %d or less.\n",
                      static_cast<int>(socketCount) - 1);
        out << line;
        return RegisterPassResult::Refused;
    }
    const CPU& cpu = *system.GetCPUSampler(static_cast<unsigned>(socket))->GetCPU();

    // Only a start address of 0 is refused here; the end address is not checked.
    if (settings.m_msrFrom == 0) {
        out << "Invalid MSR address: 0x0\n";
        return RegisterPassResult::Refused;
    }
    const int threadCount = static_cast<int>(cpu.GetThreadCount());
    const auto inSocket = [threadCount](int n) { return n >= 0 && n < threadCount; };
    // Both ends must lie within the socket's threads, even an end that is then ignored because it
    // is below the start.
    if (!inSocket(settings.m_nThreadStart) || !inSocket(settings.m_nThreadEnd)) {
        std::snprintf(line, sizeof line, "Core/thread is too big. Max core/thread is %d\n", threadCount - 1);
        out << line;
        return RegisterPassResult::Refused;
    }

    // Both ends included; an end below its start means the start alone. The address runs in 64 bits
    // so that a range ending at 0xFFFFFFFF ends.
    const int firstProcessor = settings.m_nThreadStart;
    // For example, -start 3 -end 1 covers processor 3 only, and -from 0x10 -to 0x8 covers 0x10
    // only.
    const int lastProcessor = std::max(settings.m_nThreadStart, settings.m_nThreadEnd);
    const uint64_t firstAddress = settings.m_msrFrom;
    const uint64_t lastAddress = std::max(settings.m_msrFrom, settings.m_msrTo);

    bool failed = false;
    // Processors 0 to 3 and addresses 0x10 to 0x13 give 16 accesses per pass, and 32 with both
    // -wrmsr and -rdmsr.
    const uint64_t perPass = static_cast<uint64_t>(lastProcessor - firstProcessor + 1) * (lastAddress - firstAddress + 1);
    const uint64_t total = perPass * ((settings.m_bWriteMsr ? 1 : 0) + (settings.m_bReadMsr ? 1 : 0));
    uint64_t done = 0;
    char last[96] = "";
    // False when stopped before every access of the range was made.
    const auto forEachAccess = [&](const char* verb, auto access) {
        for (int p = firstProcessor; p <= lastProcessor; ++p)
            for (uint64_t a = firstAddress; a <= lastAddress; ++a) {
                // Stop is checked only before an access, so a started access always completes and
                // is counted in done.
                if (stop.stop_requested())
                    return false;
                // failed only ever turns true, so one failed access makes the whole result
                // AccessFailed.
                failed |= !access(cpu.GetLogicalProcessor(static_cast<unsigned>(p)), p, static_cast<uint32_t>(a));
                ++done;
                // Records the latest access for the stop message.
                std::snprintf(last, sizeof last, "%s MSR 0x%X on CPU %d, core/thread %d", verb,
                              static_cast<unsigned>(a), socket, p);
            }
        return true;
    };
    // && runs the write pass in full before the read pass, and a stop during the writes skips the
    // reads entirely.
    const bool finished =
        (!settings.m_bWriteMsr || forEachAccess("Write", [&](int logicalProcessor, int p, uint32_t address) {
             const bool written = msr.WriteMSR(logicalProcessor, address, LowHigh::Of(settings.m_msrData));
             // A successful write prints the data it sent, not a value read back.
             PrintAccess(out, "Write", socket, p, address,
                         written ? std::optional<uint64_t>(settings.m_msrData) : std::nullopt);
             return written;
         })) &&
        (!settings.m_bReadMsr || forEachAccess("Read", [&](int logicalProcessor, int p, uint32_t address) {
             uint64_t value = 0;
             const bool read = msr.ReadMSR(logicalProcessor, address, value);
             PrintAccess(out, "Read", socket, p, address, read ? std::optional<uint64_t>(value) : std::nullopt);
             return read;
         }));
    if (!finished) {
        if (done == 0)
            out << "\nRegister pass stopped before its first access.\n";
        else
            out << FormatString("\nRegister pass stopped after %llu of %llu accesses (the last: %s).\n",
                                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), last);
    }
    // A stop does not change the result, which depends only on whether any access made so far
    // failed.
    return failed ? RegisterPassResult::AccessFailed : RegisterPassResult::Done;
}
