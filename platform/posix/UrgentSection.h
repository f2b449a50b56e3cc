#pragma once
#include <sched.h>

namespace platform {

// Runs the calling thread under the real-time FIFO policy for the object's life, then puts its
// own policy back: no thread of ordinary priority takes its CPU meanwhile. Raising needs the
// right to (root or CAP_SYS_NICE); without it the thread goes on as it was and Error() says why.
class UrgentSection {
public:
    UrgentSection();
    ~UrgentSection();
    UrgentSection(const UrgentSection&) = delete;
    UrgentSection& operator=(const UrgentSection&) = delete;

    bool Raised() const { return m_error == 0; }
    // The errno value of the refusal; 0 when raised.
    int Error() const { return m_error; }

private:
    int m_error = 0;
    int m_policy = SCHED_OTHER;
    sched_param m_param{};
};

}  // namespace platform
