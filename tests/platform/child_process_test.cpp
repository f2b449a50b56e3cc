#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

struct ChildScheduling {
    int nice = 99;
    int policy = -1;
};

// Nice value and policy (fields 19 and 41 of /proc/<pid>/stat) of a child started from a thread
// at `launcherNice`, read once Start has returned.
ChildScheduling SchedulingOfChildStartedAt(int launcherNice, bool& launcherAllowed)
{
    ChildScheduling seen;
    std::thread([&] {
        const auto tid = static_cast<id_t>(::gettid());
        launcherAllowed = ::setpriority(PRIO_PROCESS, tid, launcherNice) == 0;
        if (!launcherAllowed)
            return;
        ChildProcess child;
        ASSERT_EQ(child.Start({"/bin/sleep", "30"}), 0);
        std::ifstream file("/proc/" + std::to_string(child.Pid()) + "/stat");
        const std::string stat{std::istreambuf_iterator<char>(file), {}};
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        const std::vector<std::string> rest{std::istream_iterator<std::string>(fields), {}};
        ASSERT_GT(rest.size(), 38u);
        seen.nice = std::stoi(rest[16]);  // fields from the third on
        seen.policy = std::stoi(rest[38]);
        EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), launcherNice) << "the launcher keeps its own value";
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the launcher is back at its own policy";
    }).join();
    return seen;
}

// A workload starts one step below the thread that launches it (never past the lowest), so the
// launcher's threads keep an edge over the load they start, and under the ordinary policy
// whatever priority its start ran at; the step follows the launching thread, not the
// process's other threads.
TEST(ChildProcessTest, ChildStartsOneNiceStepBelowTheThreadThatStartsItAtTheOrdinaryPolicy)
{
    const struct {
        int launcher;
        int child;
    } cases[] = {{-5, -4}, {0, 1}, {3, 4}, {12, 13}, {19, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launcher);
        bool allowed = false;
        const ChildScheduling seen = SchedulingOfChildStartedAt(c.launcher, allowed);
        if (!allowed)
            continue;  // raising needs the right to; the other cases still hold
        EXPECT_EQ(seen.nice, c.child);
        EXPECT_EQ(seen.policy, SCHED_OTHER);
    }
}

// What the workload starts at once, before its starter could have changed a thing, runs under
// the ordinary policy too: here a shell's first child reads its own policy (field 41).
TEST(ChildProcessTest, WhatTheChildStartsAtOnceRunsUnderTheOrdinaryPolicy)
{
    ChildProcess child;
    ASSERT_EQ(child.Start({"/bin/sh", "-c", "cat /proc/self/stat"}), 0);
    const std::string stat = ReadAll(child);
    ASSERT_NE(stat.rfind(')'), std::string::npos) << stat;
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    const std::vector<std::string> rest{std::istream_iterator<std::string>(fields), {}};
    ASSERT_GT(rest.size(), 38u) << stat;
    EXPECT_EQ(std::stoi(rest[38]), SCHED_OTHER);
    child.Wait(std::chrono::milliseconds(5000));
}

}  // namespace
