/*
 * Starts std::jthread threads and returns a refusal's errno instead of throwing; one static
 * starter serves all callers.
 */
#include "ThreadStarter.h"

#include <cerrno>
#include <system_error>

int SystemThreadStarter::Start(std::jthread& slot, Body body)
{
    try {
        slot = std::jthread(std::move(body));
    } catch (const std::system_error& e) {
        // Zero would mean success, so it becomes EAGAIN.
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    return 0;
}

IThreadStarter& SystemThreads()
{
    static SystemThreadStarter starter;
    return starter;
}
