#pragma once

namespace platform {

// The nice value klf runs at where the system allows it, ahead of ordinary load; its workloads
// start one step below (ChildProcess).
inline constexpr int kRaisedNice = -5;

// Raises the calling thread, and the threads and children it starts afterwards, to kRaisedNice
// unless it is there already; a refusal (no right to) changes nothing.
void RaisePriority();

}  // namespace platform
