#pragma once

// This process's resident memory in bytes (from /proc/self/statm); 0 when it cannot be read.
long ResidentBytes();
// Bytes the allocator has handed out and not had back (mallinfo2: chunks in use plus mapped
// blocks). Unlike resident memory it falls when memory is freed, so a measurement repeated in
// the same process reads the same.
long HeapBytesInUse();
