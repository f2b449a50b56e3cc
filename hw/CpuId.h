#pragma once
#include <cstdint>

struct CPUIDResult {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// CPUID on the processor the calling thread runs on.
void CPUIDEx(uint32_t leaf, CPUIDResult& result, uint32_t subleaf);
void CPUIDLeaf0(CPUIDResult& result);
void CPUIDLeaf1(CPUIDResult& result);
void CPUIDLeaf4(CPUIDResult& result, uint32_t subleaf);
void CPUIDLeaf6(CPUIDResult& result);
void CPUIDLeafB(CPUIDResult& result, uint32_t subleaf);
void CPUIDLeaf80000000(CPUIDResult& result);
void CPUIDLeaf80000008(CPUIDResult& result);

inline constexpr int kVendorOther = 0;
inline constexpr int kVendorAmd = 1;
inline constexpr int kVendorQuorl = 2;

// 1 for "AuthenticAMD" or "AMDisbetter!", 2 for "GenuineQuorl", 0 otherwise.
int GetCPUVendor();
