/*
 * Tests how leftover workload processes are recognised and ended. IsWorkloadExecutableName must
 * match the four workload names exactly. FindLeftoverWorkloads first runs over a fake proc tree
 * built from folders holding an exe link and status, stat and environ files. It must pick only
 * this user's processes whose executable is a workload in the given folder and that no other live
 * klf process owns as parent or through a matching KLF_OWNER marker. A second test runs copies of
 * sleep under real /proc, so KillLeftoverWorkloads must end the copy with a workload name and
 * leave the look-alike running.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/LeftoverWorkloads.h"

namespace fs = std::filesystem;

namespace {

// A private folder under the temporary directory, removed with everything in it.
class TempDir {
public:
    // mkdtemp replaces XXXXXX in place and creates the folder. On failure path_ stays empty; the
    // tests ASSERT against that, and the destructor skips removal.
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "klf-leftover-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// A child process that is killed and reaped on every way out of the test.
class ChildProcess {
public:
    explicit ChildProcess(const fs::path& executable)
    {
        const std::string program = executable.string();
        const std::string name = executable.filename().string();
        // Argument "60" makes the sleep copy live for a minute unless it is killed. argv[0] is
        // only the file name, while the spawn itself uses the full path.
        char* const argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>("60"), nullptr};
        // posix_spawn returns an error number instead of setting errno; any non-zero result marks
        // the child as never started.
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    ~ChildProcess()
    {
        // Killed and then reaped with a blocking wait, so no zombie outlives the test. A child
        // already reaped is not signalled again.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Wait(0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Started() const { return pid_ > 0; }
    // Reaps the child if it has ended (waiting when `options` is 0); true once reaped.
    bool Wait(int options)
    {
        // waitpid returns the pid only once the status has been collected; with WNOHANG it returns
        // 0 while the child still runs. Once reaped_ is set, waitpid is not called again.
        if (!reaped_ && waitpid(pid_, &status_, options) == pid_)
            reaped_ = true;
        return reaped_;
    }
    // Meaningful only after reaping, since status_ holds what waitpid stored.
    bool KilledBySigkill() const { return reaped_ && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

TEST(LeftoverWorkloads, ExactNamesOnly)
{
    for (const char* name : {"ravcore", "ravspike", "ravmem", "ravgfx"})
        EXPECT_TRUE(IsWorkloadExecutableName(name)) << name;
    // Case, suffix, prefix, trailing digits, a bare stem and the empty name all fail: only the
    // exact names pass.
    for (const char* name : {"RAVCORE", "Ravmem", "ravcore.exe", "myravcore", "ravcore2", "ravold1", "rav", ""})
        EXPECT_FALSE(IsWorkloadExecutableName(name)) << name;
}

TEST(LeftoverWorkloads, OnlyOwnWorkloadsOfThisUserThatNoLiveRunOwns)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const fs::path proc = dir.Path() / "proc";
    const std::string uid = std::to_string(getuid());
    // A uid one above the caller's stands for another user.
    const std::string otherUid = std::to_string(getuid() + 1);
    // A process: its executable, real user, parent, start time and owner marker.
    auto process = [&](const std::string& pid, const std::string& exe, const std::string& user, int parent,
                       int start, const std::string& owner) {
        fs::create_directories(proc / pid);
        if (!exe.empty())
            fs::create_symlink(exe, proc / pid / "exe");
        // The Uid line lists real, effective, saved and filesystem ids; the first two are set to
        // `user`.
        std::ofstream(proc / pid / "status") << "Name:\tx\nUid:\t" << user << "\t" << user << "\t0\t0\n";
        // The command name "(a) b)" holds a space and a ")", so a reader must split at the last
        // ")" to find state and parent. After the parent come 17 zeros, which puts the start time
        // in field 22.
        std::ofstream(proc / pid / "stat") << pid << " (a) b) S " << parent << " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
                                           << start << " 0\n";
        // environ entries are NUL-terminated, so the marker follows PATH as a separate entry.
        std::string env = std::string("PATH=/bin") + '\0';
        if (!owner.empty())
            env += "KLF_OWNER=" + owner + '\0';
        std::ofstream(proc / pid / "environ", std::ios::binary) << env;
    };
    const std::string self = std::to_string(getpid());
    process("1", "/sbin/init", "0", 0, 1, "");
    process("50", "/opt/klf/klf", uid, 1, 500, "");        // a live klf
    process("60", "/usr/bin/bash", uid, 1, 600, "");       // not a klf
    // The test process itself is listed as a klf started at 700. Its workloads count as leftovers,
    // as 107 shows.
    process(self, "/opt/klf/klf", uid, 1, 700, "");
    process("100", "/opt/klf/ravcore", uid, 1, 1000, "");              // orphan, no marker
    process("101", "/opt/klf/ravcore", uid, 1, 1000, "50:500");        // its klf still runs
    process("102", "/opt/klf/ravmem (deleted)", uid, 1, 1000, "50:499");  // its klf's pid was reused
    process("103", "/opt/klf/ravspike", uid, 50, 1000, "");            // child of a live klf
    process("104", "/opt/klf/ravgfx", uid, 60, 1000, "");              // child of another program
    process("105", "/opt/klf/ravcore", otherUid, 1, 1000, "");         // another user's
    process("106", "/usr/bin/ravcore", uid, 1, 1000, "");              // not from klf's folder
    process("107", "/opt/klf/ravcore", uid, std::stoi(self), 1000, self + ":700");  // our own: ending
    process("108", "/opt/klf/ravcore", uid, 1, 1000, "77:1");          // its klf is gone
    process("109", "/opt/klf/RAVCORE", uid, 1, 1000, "");
    process("110", "/opt/klf/ravcore.exe", uid, 1, 1000, "");
    process("111", "", uid, 1, 1000, "");                              // executable not readable
    process("112", "/opt/klf/ravcore", uid, 1, 1000, "garbage");
    process("self", "/opt/klf/ravcore", uid, 1, 1000, "");
    process("12x", "/opt/klf/ravcore", uid, 1, 1000, "");
    fs::create_directories(proc / "sys");

    std::vector<pid_t> found = FindLeftoverWorkloads(proc, "/opt/klf");
    std::sort(found.begin(), found.end());
    // Found: 100 with no owner, 102 whose marker start 499 no longer matches its klf's 500
    // ("(deleted)" still matches the name), 104 under a non-klf parent, 107 owned by the caller,
    // 108 whose klf is gone, and 112 with an unreadable marker. Folders such as "self", "12x" and
    // "sys" are not process ids and are skipped.
    EXPECT_EQ(found, (std::vector<pid_t>{100, 102, 104, 107, 108, 112}));

    // A proc folder that does not exist and an empty workload folder both give an empty result
    // rather than an error.
    EXPECT_TRUE(FindLeftoverWorkloads(dir.Path() / "missing", "/opt/klf").empty());
    EXPECT_TRUE(FindLeftoverWorkloads(proc, "").empty());
}

TEST(LeftoverWorkloads, KillsARunningWorkloadAndSparesLookAlikes)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const fs::path workload = dir.Path() / "ravcore";
    const fs::path lookAlike = dir.Path() / "ravcore.exe";
    fs::copy_file("/bin/sleep", workload);
    fs::copy_file("/bin/sleep", lookAlike);

    ChildProcess victim(workload);
    ChildProcess survivor(lookAlike);
    ASSERT_TRUE(victim.Started());
    ASSERT_TRUE(survivor.Started());
    // The victim's executable lies in dir, and its parent is this test process, which is not a klf
    // by name. The look-alike fails the exact-name rule.
    const std::vector<pid_t> found = FindLeftoverWorkloads("/proc", dir.Path());
    EXPECT_NE(std::find(found.begin(), found.end(), victim.Pid()), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), survivor.Pid()), found.end());

    // Returns how many processes it killed; the victim must be among them.
    EXPECT_GE(KillLeftoverWorkloads("/proc", dir.Path()), 1);

    // A blocking wait: the kill must already have ended the victim.
    ASSERT_TRUE(victim.Wait(0));
    EXPECT_TRUE(victim.KilledBySigkill());
    // WNOHANG returns at once, and the look-alike is still running, so it cannot be reaped.
    EXPECT_FALSE(survivor.Wait(WNOHANG));
}

}  // namespace
