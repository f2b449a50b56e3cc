/*
 * Provides the CPU test kernels: one scalar kernel, two vector multiply-add kernels and an
 * L1-traffic kernel, each compiled for its own instruction set through a target attribute, so the
 * file builds without global flags. CpuMixForTest picks a mix from the test number and the host's
 * features, falling back step by step. MakeCpuQuantum then turns that mix into a callable that
 * runs one quantum. Every kernel writes into a volatile sink so that its work stays observable.
 */
#include "CpuKernels.h"

#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Keeps results observable so the work is not optimised away.
volatile double theSink = 0.0;

// Shared by the AVX2 and AVX-512 kernels, so both run the same number of rounds per quantum.
constexpr int kVectorIterations = 4096;

void ScalarQuantum()
{
    // Four independent floating-point chains alongside an integer shift-xor and multiply-add chain
    // keep the scalar units busy; each multiplier just below 1 plus a small addend makes the
    // values settle instead of overflowing.
    double a = 1.0, b = 1.5, c = 2.0, d = 2.5;
    uint64_t x = 88172645463325252ull, y = 1;
    for (int i = 0; i < 8192; ++i) {
        a = a * 0.9999999 + 1e-7;
        b = b * 0.9999998 + 2e-7;
        c = c * 0.9999997 + 3e-7;
        d = d * 0.9999996 + 4e-7;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        y = y * 6364136223846793005ull + x;
    }
    theSink = a + b + c + d + static_cast<double>(y & 0xffff);
}

__attribute__((target("avx2,fma"))) void Avx2Quantum()
{
    const __m256d m = _mm256_set1_pd(0.9999999);
    const __m256d k = _mm256_set1_pd(1e-7);
    // Ten accumulators form independent chains, so no multiply-add waits for the previous one's
    // result.
    __m256d r[10];
    for (int j = 0; j < 10; ++j)
        r[j] = _mm256_set1_pd(1.0 + j);
    for (int i = 0; i < kVectorIterations; ++i) {
        for (int j = 0; j < 10; ++j)
            r[j] = _mm256_fmadd_pd(r[j], m, k);
    }
    __m256d sum = r[0];
    for (int j = 1; j < 10; ++j)
        sum = _mm256_add_pd(sum, r[j]);
    alignas(32) double out[4];
    _mm256_store_pd(out, sum);
    theSink = out[0] + out[3];
}

__attribute__((target("avx512f"))) void Avx512Quantum()
{
    const __m512d m = _mm512_set1_pd(0.9999999);
    const __m512d k = _mm512_set1_pd(1e-7);
    // Twelve independent chains, for the same reason as the AVX2 kernel's ten.
    __m512d r[12];
    for (int j = 0; j < 12; ++j)
        r[j] = _mm512_set1_pd(1.0 + j);
    for (int i = 0; i < kVectorIterations; ++i) {
        for (int j = 0; j < 12; ++j)
            r[j] = _mm512_fmadd_pd(r[j], m, k);
    }
    __m512d sum = r[0];
    for (int j = 1; j < 12; ++j)
        sum = _mm512_add_pd(sum, r[j]);
    alignas(64) double out[8];
    _mm512_store_pd(out, sum);
    theSink = out[0] + out[7];
}

// 16 KB of doubles: stays in L1 while loads, multiply-adds and stores all run.
constexpr size_t kTdpDoubles = 2048;

// Each pass walks the buffer 32 doubles at a time, eight 4-wide loads per step: 2048 / 32 = 64
// steps, times 16 passes, gives 1024 steps per quantum. Each element is rewritten as v * m + k,
// which keeps it near 1, so the buffer never drifts.
__attribute__((target("avx2,fma"))) void TdpQuantum(double* buffer)
{
    const __m256d m = _mm256_set1_pd(0.9999999);
    const __m256d k = _mm256_set1_pd(1e-7);
    __m256d r[8];
    for (int j = 0; j < 8; ++j)
        r[j] = _mm256_set1_pd(1.0 + j);
    for (int pass = 0; pass < 16; ++pass) {
        for (size_t i = 0; i < kTdpDoubles; i += 32) {
            for (int j = 0; j < 8; ++j) {
                // The aligned load and store need 32-byte alignment, which the 64-byte allocation
                // in MakeCpuQuantum gives.
                const __m256d v = _mm256_load_pd(buffer + i + 4 * j);
                r[j] = _mm256_fmadd_pd(r[j], m, v);
                _mm256_store_pd(buffer + i + 4 * j, _mm256_fmadd_pd(v, m, k));  // stays near 1
            }
        }
        // Keep the chains bounded.
        for (int j = 0; j < 8; ++j)
            r[j] = _mm256_mul_pd(r[j], _mm256_set1_pd(1e-3));
    }
    __m256d sum = r[0];
    for (int j = 1; j < 8; ++j)
        sum = _mm256_add_pd(sum, r[j]);
    alignas(32) double out[4];
    _mm256_store_pd(out, sum);
    theSink = out[0];
}

struct AlignedFree {
    void operator()(double* p) const { std::free(p); }
};

}  // namespace

// Asks the CPU the process is running on, not the one it was compiled for.
bool HostHasAvx2Fma()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool HostHasAvx512()
{
    return __builtin_cpu_supports("avx512f");
}

const char* CpuMixName(CpuMix mix)
{
    switch (mix) {
    case CpuMix::Scalar:
        return "scalar";
    case CpuMix::Avx2Fma:
        return "AVX2 FMA";
    case CpuMix::Avx512:
        return "AVX-512 FMA";
    case CpuMix::Tdp:
        return "AVX2 FMA with L1 traffic";
    }
    return "?";
}

// Test 3 returns at once with no note. The other tests cascade: a missing AVX-512 drops to AVX2,
// then a missing AVX2 or FMA drops to scalar, and the last fallback's note wins. For example, test
// 5 on a host with neither ends as Scalar with the AVX2 note.
CpuMix CpuMixForTest(int test, bool hasAvx2Fma, bool hasAvx512, std::string& note)
{
    // Cleared first, so an empty note means no fallback.
    note.clear();
    CpuMix wanted;
    switch (test) {
    case 1:
    case 2:
        wanted = CpuMix::Tdp;
        break;
    case 3:
        return CpuMix::Scalar;
    case 4:
        wanted = CpuMix::Avx2Fma;
        break;
    case 5:
        wanted = CpuMix::Avx512;
        break;
    default:
        wanted = hasAvx512 ? CpuMix::Avx512 : CpuMix::Avx2Fma;
        break;
    }
    if (wanted == CpuMix::Avx512 && !hasAvx512) {
        note = "AVX-512 is not available on this host; running AVX2 FMA instead";
        wanted = CpuMix::Avx2Fma;
    }
    if ((wanted == CpuMix::Avx2Fma || wanted == CpuMix::Tdp) && !hasAvx2Fma) {
        note = "AVX2 FMA is not available on this host; running scalar code instead";
        wanted = CpuMix::Scalar;
    }
    return wanted;
}

std::function<void()> MakeCpuQuantum(CpuMix mix)
{
    switch (mix) {
    case CpuMix::Scalar:
        return ScalarQuantum;
    case CpuMix::Avx2Fma:
        return Avx2Quantum;
    case CpuMix::Avx512:
        return Avx512Quantum;
    case CpuMix::Tdp: {
        // aligned_alloc needs a size that is a multiple of the alignment, and 2048 * 8 = 16384 is
        // one. The shared_ptr lets every copy of the returned callable use the same buffer, and it
        // frees that buffer with the last copy.
        std::shared_ptr<double> buffer(static_cast<double*>(std::aligned_alloc(64, kTdpDoubles * sizeof(double))),
                                       AlignedFree());
        // Starts the values from 1.0 to 1.75 in steps of 0.125.
        for (size_t i = 0; i < kTdpDoubles; ++i)
            buffer.get()[i] = 1.0 + static_cast<double>(i % 7) * 0.125;
        return [buffer] { TdpQuantum(buffer.get()); };
    }
    }
    // Reached only for a value outside the enum.
    return ScalarQuantum;
}
