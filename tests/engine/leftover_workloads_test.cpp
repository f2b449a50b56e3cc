#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/LeftoverWorkloads.h"

namespace fs = std::filesystem;

namespace {

// A private folder under the temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "klf-leftover-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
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
        char* const argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>("60"), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    ~ChildProcess()
    {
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
        if (!reaped_ && waitpid(pid_, &status_, options) == pid_)
            reaped_ = true;
        return reaped_;
    }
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
    for (const char* name : {"RAVCORE", "Ravmem", "ravcore.exe", "myravcore", "ravcore2", "ravold1", "rav", ""})
        EXPECT_FALSE(IsWorkloadExecutableName(name)) << name;
}

TEST(LeftoverWorkloads, FindsWorkloadsInAProcTree)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const fs::path proc = dir.Path() / "proc";
    auto process = [&](const std::string& pid, const std::string& exe) {
        fs::create_directories(proc / pid);
        if (!exe.empty())
            fs::create_symlink(exe, proc / pid / "exe");
    };
    process("100", "/opt/klf/ravcore");
    process("101", "/opt/klf/RAVCORE");
    process("102", "/opt/klf/ravcore.exe");
    process("103", "/opt/klf/myravcore");
    process("104", "/opt/klf/ravmem (deleted)");  // replaced since it started: still a workload
    process("105", "");                           // executable not readable: left alone
    process("106", "/ravspike");
    process("107", "/usr/lib/ravgfx");
    process("108", "/opt/ravcore/sleep");  // the folder's name does not count
    process(std::to_string(getpid()), "/opt/klf/ravcore");
    process("self", "/opt/klf/ravcore");
    process("12x", "/opt/klf/ravcore");
    fs::create_directories(proc / "sys");

    std::vector<pid_t> found = FindLeftoverWorkloads(proc);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<pid_t>{100, 104, 106, 107}));

    EXPECT_TRUE(FindLeftoverWorkloads(dir.Path() / "missing").empty());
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
    const std::vector<pid_t> found = FindLeftoverWorkloads("/proc");
    EXPECT_NE(std::find(found.begin(), found.end(), victim.Pid()), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), survivor.Pid()), found.end());

    EXPECT_GE(KillLeftoverWorkloads(), 1);

    ASSERT_TRUE(victim.Wait(0));
    EXPECT_TRUE(victim.KilledBySigkill());
    EXPECT_FALSE(survivor.Wait(WNOHANG));
}

}  // namespace
