/*
 * Saves the thread's current policy and priority before switching to the lowest FIFO priority. End
 * restores them once, and only when the save succeeded.
 */
#include "UrgentSection.h"

#include <pthread.h>

namespace platform {

UrgentSection::UrgentSection()
{
    // When saving fails nothing is switched, and m_error keeps the refusal so that End leaves the
    // thread alone.
    m_error = pthread_getschedparam(pthread_self(), &m_policy, &m_param);
    if (m_error != 0)
        return;
    // The lowest real-time priority already comes before every ordinary thread.
    sched_param urgent{};
    urgent.sched_priority = sched_get_priority_min(SCHED_FIFO);
    m_error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &urgent);
}

UrgentSection::~UrgentSection()
{
    End();
}

void UrgentSection::End()
{
    if (m_error == 0 && !m_ended)
        pthread_setschedparam(pthread_self(), m_policy, &m_param);
    m_ended = true;
}

}  // namespace platform
