#pragma once

// This process's resident memory in bytes (from /proc/self/statm); 0 when it cannot be read.
long ResidentBytes();
