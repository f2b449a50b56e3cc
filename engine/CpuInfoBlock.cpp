/*
 * Writes the processor information block that heads each CSV log: a product line, then per socket
 * its name, signature, microcode, frequencies, core and thread counts and feature states. Lines go
 * through BlockWriter, which keeps writing after a failed line and returns false at the end if any
 * line failed.
 */
#include "CpuInfoBlock.h"

#include <cstdarg>
#include <string>

#include "ProductIdentity.h"
#include "hw/System.h"
#include "platform/Format.h"
#include "platform/TextFile.h"

namespace {

// Writes one formatted line; every line of the block is short.
class BlockWriter {
public:
    explicit BlockWriter(platform::TextFile& file) : m_file(file) {}

    // The format attribute lets the compiler check each call's arguments against its format
    // string.
    [[gnu::format(printf, 2, 3)]] void Line(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const std::string line = FormatStringV(format, args);
        va_end(args);
        // The write comes first in the &&, so each line is still attempted after an earlier
        // failure, while m_ok stays false once cleared.
        m_ok = m_file.WriteString(line) && m_ok;
    }
    bool Ok() const { return m_ok; }

private:
    platform::TextFile& m_file;
    bool m_ok = true;
};

const char* EnabledText(bool enabled) { return enabled ? "Enabled" : "Disabled"; }

}  // namespace

bool WriteCpuInfoBlock(platform::TextFile& file)
{
    BlockWriter block(file);
    block.Line("%s %s\n", kProductTitle, kProductVersion);
    const System* system = SystemHolder::Get().GetSystem();
    const unsigned socketCount = system ? system->GetSocketCount() : 0;
    // Without a system or with no sockets, only the product line is written.
    if (socketCount == 0)
        return block.Ok();

    // Read once, from socket 0 only: bit 28 of its CAPID 4, printed for every socket.
    const unsigned ocEnabled = (system->GetUncore(0)->ReadCAPID(4) >> 28) & 1u;
    for (unsigned c = 0; c < socketCount; ++c) {
        CPU& cpu = *system->GetCPUSampler(c)->GetCPU();
        const double referenceMHz = cpu.m_referenceClock / 1'000'000.0;
        const std::string brand = cpu.GetBrandString();
        block.Line("##### CPU %u: #####\n", c);
        block.Line("CPU Name: %s\n", brand.c_str());
        block.Line("CPUID: 0x%08X (Family %u Model %u Stepping %u)\n", cpu.m_signature,
                   static_cast<unsigned>(cpu.m_family), static_cast<unsigned>(cpu.GetModelNumber()),
                   static_cast<unsigned>(cpu.m_stepping));
        block.Line("Microcode: 0x%08X\n", cpu.ReadMicrocodeRevision());
        // Prints 1 for a production part and 0 for a non-production one.
        block.Line("Production Part: %d\n", cpu.IsNonProductionPart() ? 0 : 1);
        block.Line("OC_Enabled: %u\n", ocEnabled);
        // Ratio 24 with a 100 MHz reference gives 2400 MHz.
        block.Line("Base Frequency: %.0f MHz\n", cpu.m_maxNonTurboRatio * referenceMHz);
        block.Line("Max Turbo Frequency: %.0f MHz\n", cpu.GetMaxTurboFrequency() / 1'000'000.0);
        block.Line("Uncore Max Frequency: %.0f MHz\n", cpu.ReadUncoreMaxRatio() * referenceMHz);
        block.Line("Number of Cores: %u\n", cpu.GetCoreCount());
        block.Line("Number of Threads: %u\n", cpu.GetThreadCount());
        block.Line("Twinlane: %s\n", EnabledText(cpu.m_twinlane));
        block.Line("TDP Power: %.0f W\n", cpu.ReadTDP());
        block.Line("Tprochot: %u C\n", static_cast<unsigned>(cpu.ReadTprochot()));
        // Reports the turbo state of core 0.
        block.Line("Turbo: %s\n", EnabledText(cpu.IsCoreTurboEnabled(0)));
        block.Line("\n");
    }
    return block.Ok();
}
