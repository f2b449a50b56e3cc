/*
 * MemorySweep walks a region one 256 KB chunk per Step, wrapping at its end. On each call it picks
 * an AVX2 or SSE2 kernel by a feature check made once per process. Reads fold the loaded data into
 * a volatile sink, while writes and copies use streaming stores, fenced once per pass. The bytes
 * moved go into a relaxed atomic that other threads may read while the sweep runs.
 */
#include "MemoryKernels.h"

#include <immintrin.h>

namespace {

volatile uint64_t theSink = 0;

// The static local runs the CPU check once; later calls read the cached answer.
bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Four 32-byte loads per iteration cover 128 bytes, so n must be a multiple of 128 and p 32-byte
// aligned; a 256 KB chunk meets both. Xoring the loads into accumulators keeps every load in use.
__attribute__((target("avx2"))) uint64_t ReadAvx2(const uint8_t* p, size_t n)
{
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    for (size_t i = 0; i < n; i += 128) {
        a = _mm256_xor_si256(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i)));
        b = _mm256_xor_si256(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        c = _mm256_xor_si256(c, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
        d = _mm256_xor_si256(d, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
    }
    const __m256i x = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    // Only lanes 0 and 3 of the combined accumulator go to the sink.
    return static_cast<uint64_t>(_mm256_extract_epi64(x, 0) ^ _mm256_extract_epi64(x, 3));
}

// SSE2 is part of the x86-64 baseline, so it needs no target attribute; it covers 64 bytes per
// iteration.
uint64_t ReadSse2(const uint8_t* p, size_t n)
{
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (size_t i = 0; i < n; i += 64) {
        a = _mm_xor_si128(a, _mm_load_si128(reinterpret_cast<const __m128i*>(p + i)));
        b = _mm_xor_si128(b, _mm_load_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
        c = _mm_xor_si128(c, _mm_load_si128(reinterpret_cast<const __m128i*>(p + i + 32)));
        d = _mm_xor_si128(d, _mm_load_si128(reinterpret_cast<const __m128i*>(p + i + 48)));
    }
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d))));
}

// Writes the chunk's index into every 64-bit word, so each chunk holds a different value.
__attribute__((target("avx2"))) void WriteAvx2(uint8_t* p, size_t n, uint64_t value)
{
    const __m256i v = _mm256_set1_epi64x(static_cast<long long>(value));
    for (size_t i = 0; i < n; i += 64) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p + i), v);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p + i + 32), v);
    }
}

void WriteSse2(uint8_t* p, size_t n, uint64_t value)
{
    const __m128i v = _mm_set1_epi64x(static_cast<long long>(value));
    for (size_t i = 0; i < n; i += 64) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 16), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 32), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 48), v);
    }
}

// Loads go through the caches as usual; only the stores to dst bypass them.
__attribute__((target("avx2"))) void CopyAvx2(const uint8_t* src, uint8_t* dst, size_t n)
{
    for (size_t i = 0; i < n; i += 64) {
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(src + i + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
    }
}

void CopySse2(const uint8_t* src, uint8_t* dst, size_t n)
{
    for (size_t i = 0; i < n; i += 64) {
        for (size_t j = 0; j < 64; j += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + j),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(src + i + j)));
    }
}

}  // namespace

const char* MemPatternName(MemPattern pattern)
{
    switch (pattern) {
    case MemPattern::Read:
        return "read";
    case MemPattern::Write:
        return "write";
    case MemPattern::ReadWrite:
        return "read/write";
    }
    return "?";
}

// Chunks are counted by integer division. For ReadWrite, 1 MB gives 4 chunks, halved to 2 source
// chunks; 768 KB gives 3, halved to 1, and leaves the last chunk unused.
MemorySweep::MemorySweep(uint8_t* base, size_t bytes, MemPattern pattern)
    : m_base(base), m_chunks(bytes / kChunkBytes), m_pattern(pattern)
{
    if (pattern == MemPattern::ReadWrite)
        m_chunks /= 2;
}

void MemorySweep::Step()
{
    // With no chunks, Step does nothing, which also avoids a modulo by zero when advancing m_next.
    if (m_chunks == 0)
        return;
    uint8_t* chunk = m_base + m_next * kChunkBytes;
    const bool avx2 = HasAvx2();
    switch (m_pattern) {
    case MemPattern::Read:
        theSink = avx2 ? ReadAvx2(chunk, kChunkBytes) : ReadSse2(chunk, kChunkBytes);
        AddMoved(kChunkBytes);
        break;
    case MemPattern::Write:
        if (avx2)
            WriteAvx2(chunk, kChunkBytes, m_next);
        else
            WriteSse2(chunk, kChunkBytes, m_next);
        AddMoved(kChunkBytes);
        break;
    case MemPattern::ReadWrite: {
        // The copy target sits at the same offset in the second half of the region.
        uint8_t* target = m_base + (m_chunks + m_next) * kChunkBytes;
        if (avx2)
            CopyAvx2(chunk, target, kChunkBytes);
        else
            CopySse2(chunk, target, kChunkBytes);
        // A copy counts twice: the bytes read plus the bytes written.
        AddMoved(2 * kChunkBytes);
        break;
    }
    }
    m_next = (m_next + 1) % m_chunks;
    // Streaming stores drain once a pass over the region, not once a chunk: a fence (or a
    // locked add) per chunk stalls the sweep.
    if (m_next == 0 && m_pattern != MemPattern::Read)
        _mm_sfence();
}

// The load-then-store is correct only because Step, on one thread, is the sole writer; readers may
// see a slightly older total.
void MemorySweep::AddMoved(uint64_t bytes)
{
    // One writer: a plain store, since a locked add would fence the streaming stores.
    m_moved.store(m_moved.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}
