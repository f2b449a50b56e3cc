/*
 * Runs CPUID through the platform's processor interface and copies its four registers into a
 * CPUIDResult. The fixed-leaf wrappers pass subleaf 0 where the leaf takes none. GetCPUVendor
 * builds the 12-character vendor string from leaf 0 in EBX, EDX, ECX order and maps it to one of
 * three vendor codes.
 */
#include "CpuId.h"

#include <cstring>

#include "platform/Platform.h"

void CPUIDEx(uint32_t leaf, CPUIDResult& result, uint32_t subleaf)
{
    const platform::CpuidRegs r = platform::Current().processors->Cpuid(leaf, subleaf);
    result = {r.eax, r.ebx, r.ecx, r.edx};
}

void CPUIDLeaf0(CPUIDResult& result) { CPUIDEx(0, result, 0); }
void CPUIDLeaf1(CPUIDResult& result) { CPUIDEx(1, result, 0); }
void CPUIDLeaf4(CPUIDResult& result, uint32_t subleaf) { CPUIDEx(4, result, subleaf); }
void CPUIDLeaf6(CPUIDResult& result) { CPUIDEx(6, result, 0); }
void CPUIDLeafB(CPUIDResult& result, uint32_t subleaf) { CPUIDEx(0xB, result, subleaf); }
void CPUIDLeaf80000000(CPUIDResult& result) { CPUIDEx(0x80000000, result, 0); }
void CPUIDLeaf80000008(CPUIDResult& result) { CPUIDEx(0x80000008, result, 0); }

int GetCPUVendor()
{
    CPUIDResult r;
    CPUIDLeaf0(r);
    // Thirteen zeroed bytes leave a terminator after the twelve copied characters, so strcmp stops
    // at the end of the vendor string.
    char vendor[13] = {};
    std::memcpy(vendor, &r.ebx, 4);
    std::memcpy(vendor + 4, &r.edx, 4);
    std::memcpy(vendor + 8, &r.ecx, 4);
    if (std::strcmp(vendor, "AuthenticAMD") == 0 || std::strcmp(vendor, "AMDisbetter!") == 0)
        return kVendorAmd;
    if (std::strcmp(vendor, "GenuineQuorl") == 0)
        return kVendorQuorl;
    return kVendorOther;
}
