/*
 * Blocks until the pipe for this socket and position in the run directory delivers the release
 * message. It reports an error instead when connecting fails for another reason or the pipe closes
 * without the message.
 */
#include "PmaxRelease.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/posix/LocalPipe.h"

bool WaitForRelease(int socket, int position, std::string& error)
{
    const auto dir = platform::RunDirectoryFromEnvironment();
    if (dir.empty()) {
        error = std::string(platform::kRunDirVariable) + " is not set";
        return false;
    }
    const std::string name = platform::PipeName(socket, position);
    platform::LocalPipeClient client;
    for (;;) {
        const int rc = client.Connect(dir, name, std::chrono::seconds(1));
        if (rc == 0)
            break;
        // An absent or refusing pipe means the other end is not listening yet, so only these two
        // cases are retried.
        if (rc != ENOENT && rc != ECONNREFUSED) {
            error = "cannot connect to " + name + ": " + std::strerror(rc);
            return false;
        }
    }
    char message[3] = {};
    const auto n = client.Read(message, sizeof message);
    if (n < 2 || message[0] != 'G' || message[1] != 'O') {
        error = name + " closed without GO";
        return false;
    }
    return true;
}
