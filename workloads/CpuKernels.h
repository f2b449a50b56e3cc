#pragma once
#include <functional>
#include <string>

// What the host can execute.
bool HostHasAvx2Fma();
bool HostHasAvx512();

// The instruction mixes of the CPU tests. Each kernel runs one quantum of roughly 20 to 50
// microseconds of work.
enum class CpuMix {
    Scalar,   // integer and scalar floating point, no vector units
    Avx2Fma,  // 256-bit fused multiply-add on independent chains
    Avx512,   // 512-bit fused multiply-add
    Tdp,      // 256-bit multiply-add fed from an L1-resident buffer, with stores
};

const char* CpuMixName(CpuMix mix);
// The mix a CPU test runs (1 and 2 TDP, 3 scalar, 4 AVX2, 5 AVX-512, 6 and 7 the widest
// available), given what the host has; `note` explains a fallback.
CpuMix CpuMixForTest(int test, bool hasAvx2Fma, bool hasAvx512, std::string& note);
// One quantum of the mix; the returned callable keeps its own buffers.
std::function<void()> MakeCpuQuantum(CpuMix mix);
