#include "RegisterPass.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>

#include "hw/IMSR.h"
#include "hw/System.h"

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
                                   std::ostream& out)
{
    char line[128];
    const unsigned socketCount = system.GetSocketCount();
    const int socket = settings.m_nMsrCpu;
    if (socket < 0 || static_cast<unsigned>(socket) >= socketCount) {
        std::snprintf(line, sizeof line, "CPU number is too big. CPU # must be %d or less.\n",
                      static_cast<int>(socketCount) - 1);
        out << line;
        return RegisterPassResult::Refused;
    }
    const CPU& cpu = *system.GetCPUSampler(static_cast<unsigned>(socket))->GetCPU();

    if (settings.m_msrFrom == 0) {
        out << "Invalid MSR address: 0x0\n";
        return RegisterPassResult::Refused;
    }
    const int threadCount = static_cast<int>(cpu.GetThreadCount());
    const auto inSocket = [threadCount](int n) { return n >= 0 && n < threadCount; };
    if (!inSocket(settings.m_nThreadStart) || !inSocket(settings.m_nThreadEnd)) {
        std::snprintf(line, sizeof line, "Core/thread is too big. Max core/thread is %d\n", threadCount - 1);
        out << line;
        return RegisterPassResult::Refused;
    }

    // Both ends included; an end below its start means the start alone. The address runs in 64 bits
    // so that a range ending at 0xFFFFFFFF ends.
    const int firstProcessor = settings.m_nThreadStart;
    const int lastProcessor = std::max(settings.m_nThreadStart, settings.m_nThreadEnd);
    const uint64_t firstAddress = settings.m_msrFrom;
    const uint64_t lastAddress = std::max(settings.m_msrFrom, settings.m_msrTo);

    bool failed = false;
    const auto forEachAccess = [&](auto access) {
        for (int p = firstProcessor; p <= lastProcessor; ++p)
            for (uint64_t a = firstAddress; a <= lastAddress; ++a)
                access(cpu.GetLogicalProcessor(static_cast<unsigned>(p)), p, static_cast<uint32_t>(a));
    };
    if (settings.m_bWriteMsr)
        forEachAccess([&](int logicalProcessor, int p, uint32_t address) {
            const bool written = msr.WriteMSR(logicalProcessor, address, LowHigh::Of(settings.m_msrData));
            PrintAccess(out, "Write", socket, p, address,
                        written ? std::optional<uint64_t>(settings.m_msrData) : std::nullopt);
            failed |= !written;
        });
    if (settings.m_bReadMsr)
        forEachAccess([&](int logicalProcessor, int p, uint32_t address) {
            uint64_t value = 0;
            const bool read = msr.ReadMSR(logicalProcessor, address, value);
            PrintAccess(out, "Read", socket, p, address, read ? std::optional<uint64_t>(value) : std::nullopt);
            failed |= !read;
        });
    return failed ? RegisterPassResult::AccessFailed : RegisterPassResult::Done;
}
