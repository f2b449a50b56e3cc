#pragma once
#include <sched.h>

namespace platform {

// Runs the calling thread under the real-time FIFO policy for the object's life (or until End),
// then puts its own policy back: no thread of ordinary priority takes its CPU meanwhile. Raising
// needs the right to (root or CAP_SYS_NICE); without it the thread goes on as it was and Error()
// says why. Made and ended on the same thread.
class UrgentSection {
public:
    UrgentSection();
    ~UrgentSection();
    UrgentSection(const UrgentSection&) = delete;
    UrgentSection& operator=(const UrgentSection&) = delete;

    // Puts the thread's own policy back now; the destructor then changes nothing.
    void End();

    bool Raised() const { return m_error == 0; }
    // The errno value of the refusal; 0 when raised.
    int Error() const { return m_error; }

private:
    int m_error = 0;
    bool m_ended = false;
    int m_policy = SCHED_OTHER;
    sched_param m_param{};
};

}  // namespace platform
