/*
 * Reads resident memory from /proc and allocator usage from mallinfo2.
 */
#include "bench/ResidentMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

long ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    // The second statm field counts pages, so it is scaled by the page size.
    return resident * sysconf(_SC_PAGESIZE);
}

long HeapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}
