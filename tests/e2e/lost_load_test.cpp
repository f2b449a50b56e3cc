#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/KlfProcess.h"

namespace fs = std::filesystem;

namespace {

// Where a program of the system lies, or empty.
fs::path SystemProgram(const char* name)
{
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        if (const fs::path path = fs::path(folder) / name; ::access(path.c_str(), X_OK) == 0)
            return path;
    return {};
}

// The first folder on the way to `path` that users other than its owner and group cannot enter,
// or empty: a user with no rights of their own cannot start a program below it.
fs::path FirstFolderClosedToOthers(const fs::path& path)
{
    fs::path folder;
    for (const fs::path& part : fs::absolute(path).parent_path()) {
        folder /= part;
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
            return folder;
    }
    return {};
}

}  // namespace

// A Pmem workload whose folder is missing ends at once; its loss line carries what it printed.
TEST(LostLoadE2E, AWorkloadThatExitsIsReportedWithItsOwnReason)
{
    ASSERT_TRUE(fs::exists(BinDir() / "klf")) << "set KLF_BIN_DIR";
    // No dash in the name: the command line splits its options at dashes.
    const fs::path missing = fs::temp_directory_path() / "klfnosuchpmemfolder";
    ASSERT_FALSE(fs::exists(missing));
    const ProgramRun run = RunProgram(BinDir() / "klf",
                                      {"-c", "-ct", "0", "-pt", "1", "-skt", "1", "-pmemcore", "1", "-t", "1",
                                       "-pmem[0]", missing.string()},
                                      {{"KLF_MACHINE", "sim"}});
    EXPECT_EQ(run.status, 8) << run.out << run.err;
    EXPECT_EQ(run.err, "Error: Workload CPU:00 CORE:00 LP:00 ended with exit code 1 during the test: ravmem: cannot "
                       "create " + (missing / "KLF_PmemFile0_0_0.tmp").string() +
                           ": No such file or directory\n");
}

// With a process limit so low that klf's own threads are refused, the run says why and stops
// through its normal stop (turbo and counters put back) instead of ending with "terminate called".
// The limit counts every process of the user, so the run is made as a user with none: root only.
TEST(LostLoadE2E, AThreadRefusedByTheProcessLimitStopsTheRunWithTheReason)
{
    const fs::path prlimit = SystemProgram("prlimit");
    const fs::path setpriv = SystemProgram("setpriv");
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run klf as user nobody (whose own processes the limit counts)";
    if (prlimit.empty() || setpriv.empty())
        GTEST_SKIP() << "needs prlimit and setpriv (util-linux)";
    const fs::path klf = BinDir() / "klf";
    if (const fs::path closed = FirstFolderClosedToOthers(klf); !closed.empty())
        GTEST_SKIP() << "user nobody cannot start " << klf << ": " << closed
                     << " is closed to other users (a build in a private folder)";
    const ProgramRun run =
        RunProgram(prlimit, {"--nproc=4", setpriv.string(), "--reuid=65534", "--regid=65534", "--clear-groups",
                             klf.string(), "-c", "-ct", "3", "-skt", "1", "-cpucore", "1", "-t", "1"},
                   {{"KLF_MACHINE", "sim"}});
    if (run.status == 126 || run.status == 127)
        GTEST_SKIP() << "setpriv could not start klf as user nobody (status " << run.status << "): " << run.err;
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 8) << run.err;
    // Which thread meets the limit first depends on how many the output queues got; whichever it
    // is, the run says so with the reason and nothing crashes.
    EXPECT_THAT(run.err, ::testing::ContainsRegex("^Error: Cannot start the (CPU test|signal) thread: Resource "
                                                  "temporarily unavailable\\."));
    EXPECT_NE(run.out.find("Test Stopped: "), std::string::npos) << run.out;
}
