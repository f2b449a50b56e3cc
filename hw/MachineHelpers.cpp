/*
 * Clock and bit helpers.
 */
#include "MachineHelpers.h"

#include <bit>

#include "platform/Platform.h"

uint64_t GetMicroseconds()
{
    // The clock counts 100-nanosecond ticks; dividing by 10 gives microseconds.
    return platform::Current().clock->SystemTimeAsFileTime() / 10;
}

unsigned PopCount64(uint64_t value)
{
    return static_cast<unsigned>(std::popcount(value));
}

int HighestSetBit(uint32_t value)
{
    return value == 0 ? 0 : 31 - std::countl_zero(value);
}
