/*
 * Builds the Summary report as a two-level tree of SummaryRow values read from the System hardware
 * model. RefreshInfo drops the old rows, then for each socket appends a CPU group and a memory
 * group, and finally one chipset group read through socket 0. Two sockets therefore give CPU 0,
 * Memory 0, CPU 1, Memory 1, PCH. Each Add*Info method creates its group with AddGroup and fills
 * it through AddPropertyRow, using FixedText for fixed-point numbers.
 */
#include "SummaryModel.h"

#include <algorithm>

#include "gui/model/NumberText.h"
#include "hw/System.h"
#include "platform/Format.h"

namespace {

void AddPropertyRow(SummaryRow& group, int id, std::string name, std::string value)
{
    group.children.push_back(SummaryRow{std::move(name), std::move(value), id, {}});
}

std::string EnabledText(bool on) { return on ? "Enabled" : "Disabled"; }

}  // namespace

SummaryModel::SummaryModel(System* system) : m_system(system) {}

void SummaryModel::RefreshInfo()
{
    m_groups.clear();
    if (!m_system)
        return;
    const unsigned n = m_system->GetSocketCount();
    for (unsigned s = 0; s < n; ++s) {
        AddCpuInfo(s);
        AddMemoryInfo(s);
    }
    // The chipset group reads socket 0's uncore, so it is skipped when there are no sockets.
    if (n > 0)
        AddPchInfo();
}

SummaryRow& SummaryModel::AddGroup(int id, std::string caption)
{
    m_groups.push_back(SummaryRow{std::move(caption), std::string(), id, {}});
    // The reference stays valid only until the next group is pushed, so each Add*Info method fills
    // its group before another group is added.
    return m_groups.back();
}

void SummaryModel::AddCpuInfo(unsigned socket)
{
    CPUSampler& sampler = *m_system->GetCPUSampler(socket);
    CPU& cpu = *sampler.GetCPU();
    // Each group reports its own socket's capability registers.
    Uncore& uncore = *m_system->GetUncore(socket);
    const uint32_t capid4 = uncore.ReadCAPID(4);
    // Converts hertz to megahertz: with a 100,000,000 Hz clock, a ratio of 36 prints "3600 MHz".
    const double mhz = cpu.GetReferenceClock() / 1'000'000.0;

    SummaryRow& g = AddGroup(kCpuGroupId + static_cast<int>(socket), FormatString("CPU %d", static_cast<int>(socket)));
    const int id = kCpuPropertyId;
    std::string brand = cpu.GetBrandString();
    // Strips leading blanks. For an all-blank string, find_first_not_of gives npos, and std::min
    // clamps it so the whole string is erased.
    brand.erase(0, std::min(brand.find_first_not_of(' '), brand.size()));
    AddPropertyRow(g, id, "CPU Name", brand);
    AddPropertyRow(g, id, "CPUID",
                   FormatString("0x%08X (Family %u Model %x Stepping %u )", cpu.m_signature,
                          static_cast<unsigned>(cpu.m_family), static_cast<unsigned>(cpu.GetModelNumber()),
                          static_cast<unsigned>(cpu.m_stepping)));
    AddPropertyRow(g, id, "PPIN", FormatString("0x%016llX", static_cast<unsigned long long>(cpu.ReadPPIN())));
    AddPropertyRow(g, id, "Microcode", FormatString("0x%08X", cpu.ReadMicrocodeRevision()));
    AddPropertyRow(g, id, "Code Name", sampler.GetCodeName());
    AddPropertyRow(g, id, "Segment", sampler.GetSegmentName());
    AddPropertyRow(g, id, "Platform ID", FormatString("%d", cpu.ReadPlatformId()));
    AddPropertyRow(g, id, "Production Part", FormatString("%d", cpu.IsNonProductionPart() ? 0 : 1));
    // Bit 9 of CAPID4, printed as 0 or 1.
    AddPropertyRow(g, id, "OCVOLT Override Disabled", FormatString("%d", static_cast<int>((capid4 >> 9) & 1u)));
    AddPropertyRow(g, id, "Base Frequency", FixedText(cpu.m_maxNonTurboRatio * mhz, 0) + " MHz");
    AddPropertyRow(g, id, "Minimum Frequency", FixedText(cpu.m_minOperatingRatio * mhz, 0) + " MHz");
    AddPropertyRow(g, id, "Maximum Turbo Frequency", FixedText(cpu.GetMaxTurboFrequency() / 1'000'000.0, 0) + " MHz");
    AddPropertyRow(g, id, "Uncore Min Frequency", FixedText(cpu.ReadUncoreMinRatio() * mhz, 0) + " MHz");
    AddPropertyRow(g, id, "Uncore Max Frequency", FixedText(cpu.ReadUncoreMaxRatio() * mhz, 0) + " MHz");
    const unsigned cores = cpu.GetCoreCount();
    AddPropertyRow(g, id, "Number of Physical Cores", FormatString("%u", cores));
    AddPropertyRow(g, id, "Number of Logical Cores", FormatString("%u", cpu.GetThreadCount()));
    AddPropertyRow(g, id, "L2 Cache", FormatString("%u x %u KB", cores, cpu.m_l2CacheKB));
    AddPropertyRow(g, id, "L3 Cache", FormatString("%u KB", cpu.m_l3CacheKB));
    AddPropertyRow(g, id, "Twinlane", EnabledText(cpu.m_twinlane));
    AddPropertyRow(g, id, "TDP Power", FixedText(cpu.ReadTDP(), 0) + " W");
    AddPropertyRow(g, id, "Power Limit (PL1)", FixedText(cpu.ReadPL1(), 0) + " W");
    AddPropertyRow(g, id, "Power Limit (PL2)", FixedText(cpu.ReadPL2(), 0) + " W");
    AddPropertyRow(g, id, "Tprochot", FormatString("%u C", static_cast<unsigned>(cpu.ReadTprochot())));
    AddPropertyRow(g, id, "TCC Offset", FormatString("%u", static_cast<unsigned>(cpu.ReadTCCOffset())));
    AddPropertyRow(g, id, "T-Control", FormatString("%u", static_cast<unsigned>(cpu.ReadTControl())));
    AddPropertyRow(g, id, "Velocast", EnabledText(cpu.IsCoreTurboEnabled(0)));
    // The empty value makes this a heading row for the turbo rows that follow.
    AddPropertyRow(g, id, "Turbo Bin", "");

    // Masking off the low four bits keeps every signature from 0x406E0 through 0x406EF out of the
    // core-count-range layout.
    const bool coreCountRanges = (sampler.IsDravik() || sampler.IsOstrel()) && (cpu.m_signature & ~0xFu) != 0x406E0;
    if (coreCountRanges) {
        for (int group = 0; group < 8; ++group) {
            uint32_t coreCount = 0;
            double ratio = 0;
            cpu.GetTurboRatioGroup(group, coreCount, ratio);
            // There are eight rows whatever the core count; for example, a group ratio of 45
            // prints "4500 MHz".
            AddPropertyRow(g, id, FormatString("   Core Count Range: %02u", coreCount), FixedText(ratio * 100, 0) + " MHz");
        }
    } else {
        // There are at most 18 bins. Bins 1-8 read register 0, 9-16 register 1, and 17-18 register
        // 2, so a 12-core part gives 12 rows with bin 10 read from register 1.
        const unsigned bins = std::min(cores, 18u);
        for (unsigned j = 1; j <= bins; ++j) {
            const int reg = j <= 8 ? 0 : (j <= 16 ? 1 : 2);
            const double ratio = cpu.GetTurboRatioLimitByte(reg, static_cast<int>(j));
            AddPropertyRow(g, id, FormatString("    %u %s Active", j, j == 1 ? "Core" : "Cores"),
                           FixedText(ratio * 100, 0) + " MHz");
        }
    }
    // Seven rows, CAPID0 through CAPID6.
    for (int n = 0; n <= 6; ++n)
        AddPropertyRow(g, id, FormatString("CAPID%d", n), FormatString("0x%08X", uncore.ReadCAPID(n)));
}

void SummaryModel::AddMemoryInfo(unsigned socket)
{
    MEMSampler& mem = *m_system->GetMEMSampler(socket);
    const CPUSampler& sampler = *m_system->GetCPUSampler(socket);
    SummaryRow& g = AddGroup(kMemoryGroupId + static_cast<int>(socket), FormatString("Memory %d", static_cast<int>(socket)));
    const int id = kMemoryPropertyId;
    if (mem.IsMXBPlatform()) {
        int rows = 0;
        // Counts only the rows that are present, not the row capacity.
        for (int r = 0; r < mem.GetMXBRowCount(); ++r)
            rows += mem.IsMXBRowPresent(r) ? 1 : 0;
        AddPropertyRow(g, id, "Number of MXBs", FormatString("%d", rows));
    }
    AddPropertyRow(g, id, "Number of DIMMs", FormatString("%d", mem.GetDIMMCount()));
    // Thresholds appear only for these two samplers, and only for slots that hold a DIMM behind a
    // present controller.
    if (sampler.IsDravik() || sampler.IsOstrel()) {
        static constexpr const char* kKinds[] = {"temp_lo", "temp_mid", "temp_hi"};
        for (int i = 0; i < mem.GetMCCount(); ++i) {
            if (!mem.IsMCPresent(i))
                continue;
            for (int j = 0; j < mem.GetChannelCount(); ++j)
                for (int k = 0; k < mem.GetSlotCount(); ++k) {
                    if (!mem.IsDIMMPresent(i, j, k))
                        continue;
                    // Each DIMM gets three rows. The empty %s leaves a double blank, e.g. "MC 0,
                    // Chnl 1, Slot 0  - temp_lo".
                    for (int kind = 0; kind < 3; ++kind)
                        AddPropertyRow(g, id, FormatString("MC %u, Chnl %u, Slot %u %s - %s", static_cast<unsigned>(i), static_cast<unsigned>(j),
                                                     static_cast<unsigned>(k), "", kKinds[kind]),
                                       FormatString("%d C", static_cast<int>(mem.GetDIMMThreshold(kind, i, j, k))));
                }
        }
    }
    // The value is divided by 1024 and shown with one decimal, e.g. 65536 gives "64.0 GB".
    AddPropertyRow(g, id, "Total System Memory", FixedText(mem.SampleTotalMemory()->value / 1024, 1) + " GB");
}

void SummaryModel::AddPchInfo()
{
    Uncore& uncore = *m_system->GetUncore(0);
    SummaryRow& g = AddGroup(kPchGroupId, "PCH");
    const int id = kPchPropertyId;
    AddPropertyRow(g, id, "PCH Device ID",
                   FormatString("%04X:%04X", uncore.GetPCHVendorDevice() & 0xFFFFu, uncore.GetPCHDeviceId()));
    AddPropertyRow(g, id, "PCH Stepping", FormatString("%d", static_cast<int>(uncore.GetPCHStepping())));
    // The two alert rows carry no unit; only the critical trip gets " C".
    AddPropertyRow(g, id, "PCH Thermal Alert LO", FixedText(uncore.ReadPCHAlertLow(), 1));
    AddPropertyRow(g, id, "PCH Thermal Alert HI", FixedText(uncore.ReadPCHAlertHigh(), 1));
    AddPropertyRow(g, id, "PCH CTRIP", FixedText(uncore.ReadPCHCriticalTrip(), 1) + " C");
}
