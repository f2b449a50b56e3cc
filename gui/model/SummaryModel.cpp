#include "SummaryModel.h"

#include <clocale>
#include <cstdarg>
#include <locale.h>

#include <algorithm>

#include "hw/System.h"
#include "platform/Format.h"

namespace {

// printf-style text in the C numeric locale, whatever locale the GUI toolkit set.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...)
{
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    const locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
    va_list args;
    va_start(args, format);
    std::string text = FormatStringV(format, args);
    va_end(args);
    if (cLocale)
        uselocale(previous);
    return text;
}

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
    if (n > 0)
        AddPchInfo();
}

SummaryRow& SummaryModel::AddGroup(int id, std::string caption)
{
    m_groups.push_back(SummaryRow{std::move(caption), std::string(), id, {}});
    return m_groups.back();
}

void SummaryModel::AddCpuInfo(unsigned socket)
{
    CPUSampler& sampler = *m_system->GetCPUSampler(socket);
    CPU& cpu = *sampler.GetCPU();
    // Each group reports its own socket's capability registers.
    Uncore& uncore = *m_system->GetUncore(socket);
    const uint32_t capid4 = uncore.ReadCAPID(4);
    const double mhz = cpu.GetReferenceClock() / 1'000'000.0;

    SummaryRow& g = AddGroup(kCpuGroupId + static_cast<int>(socket), Format("CPU %d", static_cast<int>(socket)));
    const int id = kCpuPropertyId;
    std::string brand = cpu.GetBrandString();
    brand.erase(0, std::min(brand.find_first_not_of(' '), brand.size()));
    AddPropertyRow(g, id, "CPU Name", brand);
    AddPropertyRow(g, id, "CPUID",
                   Format("0x%08X (Family %u Model %x Stepping %u )", cpu.m_signature,
                          static_cast<unsigned>(cpu.m_family), static_cast<unsigned>(cpu.GetModelNumber()),
                          static_cast<unsigned>(cpu.m_stepping)));
    AddPropertyRow(g, id, "PPIN", Format("0x%016llX", static_cast<unsigned long long>(cpu.ReadPPIN())));
    AddPropertyRow(g, id, "Microcode", Format("0x%08X", cpu.ReadMicrocodeRevision()));
    AddPropertyRow(g, id, "Code Name", sampler.GetCodeName());
    AddPropertyRow(g, id, "Segment", sampler.GetSegmentName());
    AddPropertyRow(g, id, "Platform ID", Format("%d", cpu.ReadPlatformId()));
    AddPropertyRow(g, id, "Production Part", Format("%d", cpu.IsNonProductionPart() ? 0 : 1));
    AddPropertyRow(g, id, "OCVOLT Override Disabled", Format("%d", static_cast<int>((capid4 >> 9) & 1u)));
    AddPropertyRow(g, id, "Base Frequency", Format("%.0f MHz", cpu.m_maxNonTurboRatio * mhz));
    AddPropertyRow(g, id, "Minimum Frequency", Format("%.0f MHz", cpu.m_minOperatingRatio * mhz));
    AddPropertyRow(g, id, "Maximum Turbo Frequency", Format("%.0f MHz", cpu.GetMaxTurboFrequency() / 1'000'000.0));
    AddPropertyRow(g, id, "Uncore Min Frequency", Format("%.0f MHz", cpu.ReadUncoreMinRatio() * mhz));
    AddPropertyRow(g, id, "Uncore Max Frequency", Format("%.0f MHz", cpu.ReadUncoreMaxRatio() * mhz));
    const unsigned cores = cpu.GetCoreCount();
    AddPropertyRow(g, id, "Number of Physical Cores", Format("%u", cores));
    AddPropertyRow(g, id, "Number of Logical Cores", Format("%u", cpu.GetThreadCount()));
    AddPropertyRow(g, id, "L2 Cache", Format("%u x %u KB", cores, cpu.m_l2CacheKB));
    AddPropertyRow(g, id, "L3 Cache", Format("%u KB", cpu.m_l3CacheKB));
    AddPropertyRow(g, id, "Twinlane", EnabledText(cpu.m_twinlane));
    AddPropertyRow(g, id, "TDP Power", Format("%.0f W", cpu.ReadTDP()));
    AddPropertyRow(g, id, "Power Limit (PL1)", Format("%.0f W", cpu.ReadPL1()));
    AddPropertyRow(g, id, "Power Limit (PL2)", Format("%.0f W", cpu.ReadPL2()));
    AddPropertyRow(g, id, "Tprochot", Format("%u C", static_cast<unsigned>(cpu.ReadTprochot())));
    AddPropertyRow(g, id, "TCC Offset", Format("%u", static_cast<unsigned>(cpu.ReadTCCOffset())));
    AddPropertyRow(g, id, "T-Control", Format("%u", static_cast<unsigned>(cpu.ReadTControl())));
    AddPropertyRow(g, id, "Velocast", EnabledText(cpu.IsCoreTurboEnabled(0)));
    AddPropertyRow(g, id, "Turbo Bin", "");

    const bool coreCountRanges = (sampler.IsDravik() || sampler.IsOstrel()) && (cpu.m_signature & ~0xFu) != 0x406E0;
    if (coreCountRanges) {
        for (int group = 0; group < 8; ++group) {
            uint32_t coreCount = 0;
            double ratio = 0;
            cpu.GetTurboRatioGroup(group, coreCount, ratio);
            AddPropertyRow(g, id, Format("   Core Count Range: %02u", coreCount), Format("%.0f MHz", ratio * 100));
        }
    } else {
        const unsigned bins = std::min(cores, 18u);
        for (unsigned j = 1; j <= bins; ++j) {
            const int reg = j <= 8 ? 0 : (j <= 16 ? 1 : 2);
            const double ratio = cpu.GetTurboRatioLimitByte(reg, static_cast<int>(j));
            AddPropertyRow(g, id, Format("    %u %s Active", j, j == 1 ? "Core" : "Cores"),
                           Format("%.0f MHz", ratio * 100));
        }
    }
    for (int n = 0; n <= 6; ++n)
        AddPropertyRow(g, id, Format("CAPID%d", n), Format("0x%08X", uncore.ReadCAPID(n)));
}

void SummaryModel::AddMemoryInfo(unsigned socket)
{
    MEMSampler& mem = *m_system->GetMEMSampler(socket);
    const CPUSampler& sampler = *m_system->GetCPUSampler(socket);
    SummaryRow& g = AddGroup(kMemoryGroupId + static_cast<int>(socket), Format("Memory %d", static_cast<int>(socket)));
    const int id = kMemoryPropertyId;
    if (mem.IsMXBPlatform()) {
        int rows = 0;
        for (int r = 0; r < mem.GetMXBRowCount(); ++r)
            rows += mem.IsMXBRowPresent(r) ? 1 : 0;
        AddPropertyRow(g, id, "Number of MXBs", Format("%d", rows));
    }
    AddPropertyRow(g, id, "Number of DIMMs", Format("%d", mem.GetDIMMCount()));
    if (sampler.IsDravik() || sampler.IsOstrel()) {
        static constexpr const char* kKinds[] = {"temp_lo", "temp_mid", "temp_hi"};
        for (int i = 0; i < mem.GetMCCount(); ++i) {
            if (!mem.IsMCPresent(i))
                continue;
            for (int j = 0; j < mem.GetChannelCount(); ++j)
                for (int k = 0; k < mem.GetSlotCount(); ++k) {
                    if (!mem.IsDIMMPresent(i, j, k))
                        continue;
                    for (int kind = 0; kind < 3; ++kind)
                        AddPropertyRow(g, id, Format("MC %u, Chnl %u, Slot %u %s - %s", static_cast<unsigned>(i), static_cast<unsigned>(j),
                                                     static_cast<unsigned>(k), "", kKinds[kind]),
                                       Format("%d C", static_cast<int>(mem.GetDIMMThreshold(kind, i, j, k))));
                }
        }
    }
    AddPropertyRow(g, id, "Total System Memory", Format("%.1f GB", mem.SampleTotalMemory()->value / 1024));
}

void SummaryModel::AddPchInfo()
{
    Uncore& uncore = *m_system->GetUncore(0);
    SummaryRow& g = AddGroup(kPchGroupId, "PCH");
    const int id = kPchPropertyId;
    AddPropertyRow(g, id, "PCH Device ID",
                   Format("%04X:%04X", uncore.GetPCHVendorDevice() & 0xFFFFu, uncore.GetPCHDeviceId()));
    AddPropertyRow(g, id, "PCH Stepping", Format("%d", static_cast<int>(uncore.GetPCHStepping())));
    AddPropertyRow(g, id, "PCH Thermal Alert LO", Format("%.1f", uncore.ReadPCHAlertLow()));
    AddPropertyRow(g, id, "PCH Thermal Alert HI", Format("%.1f", uncore.ReadPCHAlertHigh()));
    AddPropertyRow(g, id, "PCH CTRIP", Format("%.1f C", uncore.ReadPCHCriticalTrip()));
}
