#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/ChildProcess.h"

namespace {

using platform::ChildProcess;

std::string ReadAll(ChildProcess& child)
{
    std::string text;
    char buffer[256];
    for (;;) {
        child.WaitForOutput(std::chrono::milliseconds(5000));
        const ssize_t n = child.ReadOutput(buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EAGAIN)
            return text;
    }
}

std::string StatusLine(const std::string& status, const std::string& key)
{
    const auto at = status.find(key + ":");
    return at == std::string::npos ? "" : status.substr(at, status.find('\n', at) - at);
}

// Dispositions and the signal mask of the starting thread must not reach the workload: it
// starts with every signal at its default and nothing blocked.
TEST(ChildProcessTest, ChildStartsWithDefaultSignalsWhateverTheParentSet)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction handler {};
    handler.sa_handler = [](int) {};
    struct sigaction oldPipe {}, oldHup {}, oldUsr2 {};
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGHUP, &ignore, &oldHup);
    sigaction(SIGUSR2, &handler, &oldUsr2);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    ChildProcess child;
    const int rc = child.Start({"/bin/cat", "/proc/self/status"});

    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    sigaction(SIGUSR2, &oldUsr2, nullptr);

    ASSERT_EQ(rc, 0);
    const std::string status = ReadAll(child);
    EXPECT_EQ(StatusLine(status, "SigBlk"), "SigBlk:\t0000000000000000");
    EXPECT_EQ(StatusLine(status, "SigIgn"), "SigIgn:\t0000000000000000");
    EXPECT_EQ(StatusLine(status, "SigCgt"), "SigCgt:\t0000000000000000");
    const auto exit = child.Wait(std::chrono::milliseconds(5000));
    ASSERT_TRUE(exit.has_value());
    EXPECT_FALSE(exit->signalled);
    EXPECT_EQ(exit->code, 0);
}

// A program the kernel refuses to run is a failed start with its reason, and leaves no child.
TEST(ChildProcessTest, ExecFailureIsTheStartsResult)
{
    const auto dir = std::filesystem::temp_directory_path() / ("klf-child-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto notProgram = dir / "not-a-program";
    std::ofstream(notProgram) << "\x01\x02 neither an executable format nor a script\n";
    ::chmod(notProgram.c_str(), 0755);

    ChildProcess child;
    EXPECT_EQ(child.Start({notProgram.string()}), ENOEXEC);
    EXPECT_FALSE(child.Started());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child left to reap";
    EXPECT_EQ(errno, ECHILD);

    ChildProcess again;
    EXPECT_EQ(again.Start({"/bin/true"}), 0) << "a failed start leaves the starter usable";
    ASSERT_TRUE(again.Wait(std::chrono::milliseconds(5000)).has_value());
    std::filesystem::remove_all(dir);
}

}  // namespace
