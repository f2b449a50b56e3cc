#pragma once
#include <string>

// Connects to the pipe "klfpipe<socket>_<position>" in the run directory (KLF_RUN_DIR),
// retrying until it exists, and waits for the release message "GO". False with `error` set
// when the pipe cannot be reached or closes without it.
bool WaitForRelease(int socket, int position, std::string& error);
