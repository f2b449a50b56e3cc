#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

// One logical processor as the operating system names it.
struct LogicalProcessorEntry {
    uint16_t group = 0;
    int64_t bit = 0;  // 0-63 within the group's affinity mask
};

// Index i is logical processor i everywhere in the system. Filled once by
// BuildLogicalProcessorList during System::Init, read-only afterwards.
extern std::vector<LogicalProcessorEntry> theLogicalProcessorList;
// True when every core runs two logical processors; decided by BuildLogicalProcessorList.
extern bool theTwinlaneEnabled;

// Appends one entry per logical processor; the count of active processors, or
// 0xFFFFFFFF on failure.
unsigned BuildLogicalProcessorList();

// Status codes of the legacy count (see CountProcessorsLegacy).
unsigned CountProcessorsLegacy(unsigned& logicalCount, unsigned& coreCount, unsigned& packageCount);

struct SavedAffinity {
    uint64_t mask = 0;
};

SavedAffinity SaveProcessAffinity();
// Sets the process mask back, which also resets every thread's own affinity.
void RestoreProcessAffinity(SavedAffinity saved);
// Runs the calling thread on the processor of `index`; false for an index outside the
// list or when the system refuses.
bool PinThreadToLogicalProcessor(int index);

// Save, pin and restore of the process affinity as one section: restoring un-pins every
// thread, so two such sections must never interleave. Sections nest on one thread.
class ScopedPin {
public:
    explicit ScopedPin(int logicalProcessor);
    ~ScopedPin();
    ScopedPin(const ScopedPin&) = delete;
    ScopedPin& operator=(const ScopedPin&) = delete;

    bool Pinned() const { return m_pinned; }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    SavedAffinity m_saved;
    bool m_pinned = false;
};

// The lock every save-pin-restore section holds.
std::recursive_mutex& AffinityLock();
