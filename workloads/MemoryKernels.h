#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

enum class MemPattern {
    Read,       // loads only
    Write,      // streaming stores only
    ReadWrite,  // copy from the first half of the region into the second, streaming stores
};

const char* MemPatternName(MemPattern pattern);

// Sweeps a region sequentially, one chunk per Step, wrapping at its end. Stores bypass the
// caches (streaming stores), so every byte counted crosses the memory bus once.
class MemorySweep {
public:
    static constexpr size_t kChunkBytes = 256 * 1024;

    // `base` aligned to 64 bytes; `bytes` is rounded down to whole chunks (two for ReadWrite).
    MemorySweep(uint8_t* base, size_t bytes, MemPattern pattern);

    // One quantum: the next chunk.
    void Step();
    // Bytes read plus bytes written so far; any thread may read it.
    uint64_t BytesMoved() const { return m_moved.load(std::memory_order_relaxed); }
    // False when the region holds less than one chunk (two for ReadWrite).
    bool Usable() const { return m_chunks > 0; }

private:
    void AddMoved(uint64_t bytes);

    uint8_t* m_base;
    size_t m_chunks;
    size_t m_next = 0;
    MemPattern m_pattern;
    std::atomic<uint64_t> m_moved{0};
};
