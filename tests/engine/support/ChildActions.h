#pragma once
#include <string>

// The test program doubles as a child process with scripted behaviour: started with
// "--klf-child ACTION", it does ACTION and exits before any test runs.
//   write600   writes 600 bytes in one write, then exits 0
//   lines50    writes 50 numbered lines, then exits 3
//   crash      writes a line, then dies of SIGSEGV
//   flood      writes 256 KB (more than a pipe holds), then exits 0
std::string ChildCommandLine(const std::string& action);
