#pragma once
#include <cstdint>

// Microseconds since 1 January 1601, from the system time.
uint64_t GetMicroseconds();
unsigned PopCount64(uint64_t value);
// Index of the highest set bit; 0 for 0.
int HighestSetBit(uint32_t value);
