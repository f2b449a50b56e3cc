#pragma once
#include <cstdint>

// A 64-bit value or address passed as two 32-bit halves.
struct LowHigh {
    uint32_t low = 0;
    uint32_t high = 0;

    static constexpr LowHigh Of(uint64_t v) { return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)}; }
    constexpr uint64_t Value() const { return (static_cast<uint64_t>(high) << 32) | low; }
};
