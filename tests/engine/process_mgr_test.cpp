/*
 * Drives CProcessMgrKLF against real workloads found in KLF_BIN_DIR and against this same test
 * program started as a scripted child, then checks what reaches a captured log queue. Each fixture
 * test builds a manager through Manager(), calls Open with a command line, and waits on LogCapture
 * for lines of a given colour. Output lines carry a prefix such as "CPU:01 CORE:05 LP:00 Process -
 * ", and the end of a child is reported in the error colour. Order matters in several tests:
 * TerminateProcess or Close before the manager is destroyed, and DrainNow before lines, Texts or
 * Contains are read.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/LogMutex.h"
#include "engine/ProcessMgrKLF.h"
#include "platform/posix/ChildProcess.h"
#include "platform/posix/LocalPipe.h"
#include "support/ChildActions.h"
#include "support/LogCapture.h"
#include "support/RunnerFixture.h"
#include "support/RefusingStarter.h"

namespace {

using namespace std::chrono_literals;

// Returns an empty path when KLF_BIN_DIR is unset, which SetUp turns into a skip of every fixture
// test.
std::filesystem::path BinDir()
{
    const char* dir = std::getenv("KLF_BIN_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// A ravcore command line for logical processor 0:0 (host CPU 0).
std::string RavcoreLine(int socket, int position, int power, int test)
{
    // Gives thirteen words: the program, QVN_DERO_KLF, 0, socket, position, two zeros, power, test
    // and four zeros, so the test number is word 8 counting from 0.
    return (BinDir() / "ravcore").string() + " QVN_DERO_KLF 0 " + std::to_string(socket) + " " +
           std::to_string(position) + " 0 0 " + std::to_string(power) + " " + std::to_string(test) + " 0 0 0 0";
}

bool ProcessGone(pid_t pid)
{
    // Signal 0 only checks for the process, and a zombie still answers, so true here also means
    // the child was reaped; success or EPERM gives false.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

class ProcessMgrTest : public ::testing::Test {
protected:
    // Every manager takes this mutex by reference, so it must outlive them; one test holds it
    // locked to block the output reader.
    CLogMutex logMutex;
    LogCapture log;

    void SetUp() override
    {
        if (BinDir().empty() || !std::filesystem::exists(BinDir() / "ravcore"))
            GTEST_SKIP() << "KLF_BIN_DIR does not hold the workloads";
    }

    // A manager as the launchers make it: sink set, messages and redirection on.
    std::unique_ptr<CProcessMgrKLF> Manager(int socket, int core, ILogSink* sink)
    {
        auto mgr = std::make_unique<CProcessMgrKLF>(logMutex, socket, core);
        mgr->m_pLog = sink;
        mgr->m_bMessages = 1;
        mgr->m_bRedirect = 1;
        return mgr;
    }
    // Uses the fixture's capture queue; pass nullptr to the overload above to run a manager
    // without a sink.
    std::unique_ptr<CProcessMgrKLF> Manager(int socket = 0, int core = 0) { return Manager(socket, core, &log.queue); }

    // Polls HasExited every 10 ms and gives false once the deadline passes, so a hung child fails
    // the test instead of hanging it.
    static bool WaitUntilExited(const CProcessMgr& mgr, std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!mgr.HasExited()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

TEST_F(ProcessMgrTest, WorkloadsFoundByBareNameBesideTheProgramOnly)
{
    // Existing names map to their path in BinDir, and an unknown name gives an empty path.
    EXPECT_EQ(platform::ResolveProgram("ravcore"), BinDir() / "ravcore");
    EXPECT_EQ(platform::ResolveProgram("ravmem"), BinDir() / "ravmem");
    EXPECT_TRUE(platform::ResolveProgram("no_such_workload_here").empty());
    // Never from PATH: "sh" is on it, but not beside the program.
    ASSERT_FALSE(std::filesystem::exists(BinDir() / "sh"));
    EXPECT_TRUE(platform::ResolveProgram("sh").empty());
    // ProgramLocation builds the path beside the program without checking that it exists, unlike
    // ResolveProgram above.
    EXPECT_EQ(platform::ProgramLocation("sh"), BinDir() / "sh");
}

TEST_F(ProcessMgrTest, RavcoreOutputReachesTheLogAndTerminateLeavesNoProcess)
{
    auto mgr = Manager(1, 5);
    ASSERT_TRUE(mgr->Open(RavcoreLine(1, 5, 50, 3)));
    const pid_t pid = mgr->ProcessId();
    // The prefix shows the manager's socket 1 and core 5 as two digits each, and LP 00 because no
    // thread was given.
    ASSERT_TRUE(log.WaitForText(kLogColourOutput, "CPU:01 CORE:05 LP:00 Process - ravcore: CPU test 3"));
    EXPECT_FALSE(mgr->HasExited());

    mgr->TerminateProcess();
    mgr->Close();
    // A second Close after the first must do nothing harmful.
    mgr->Close();
    EXPECT_TRUE(ProcessGone(pid));
    // Destroying the manager before draining lets any message from its end reach the queue before
    // the check below.
    mgr.reset();
    log.DrainNow();
    // Our own stop is no crash.
    EXPECT_FALSE(log.Contains(kLogColourError, "Process ended"));
}

TEST_F(ProcessMgrTest, DestroyingAManagerEndsAndReapsItsChild)
{
    auto mgr = Manager();
    ASSERT_TRUE(mgr->Open(RavcoreLine(0, 0, 50, 4)));
    const pid_t pid = mgr->ProcessId();
    ASSERT_TRUE(log.WaitForText(kLogColourOutput, "ravcore: CPU test 4"));
    // No TerminateProcess or Close here: the destructor alone must stop and reap the child, which
    // ProcessGone checks because a zombie would still answer.
    mgr.reset();
    EXPECT_TRUE(ProcessGone(pid));
}

// The bandwidth lines are printed only when asked for (the benchmarks ask).
TEST_F(ProcessMgrTest, RavmemSweepsMemoryAndReportsBandwidthWhenAsked)
{
    ScopedEnvironment progress("KLF_WORKLOAD_PROGRESS", "1");
    auto mgr = Manager(0, 2);
    ASSERT_TRUE(mgr->Open((BinDir() / "ravmem").string() + " QVN_DERO_KLF 0 nopath 0 2 0 0 0 0 0 8 100 0 3"));
    EXPECT_TRUE(log.WaitForText(kLogColourOutput, "CPU:00 CORE:02 LP:00 Process - ravmem: memory test 3"));
    EXPECT_TRUE(log.WaitForText(kLogColourOutput, "sequential read/write"));
    EXPECT_TRUE(log.WaitForText(kLogColourOutput, "MB/s"));
    mgr->TerminateProcess();
}

TEST_F(ProcessMgrTest, PmemWorkloadWritesItsScratchFileInAFolderWithBlanks)
{
    // The folder name holds blanks and is made unique with the process id and a random number.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("klf pmem " + std::to_string(::getpid()) + "_" + std::to_string(std::rand()));
    std::filesystem::create_directories(folder);
    // Removes the folder and the scratch file even when an ASSERT returns early.
    struct RemoveFolder {
        std::filesystem::path path;
        ~RemoveFolder() { std::filesystem::remove_all(path); }
    } cleanup{folder};

    auto mgr = Manager(1, 3);
    ASSERT_TRUE(mgr->Open((BinDir() / "ravmem").string() + " QVN_DERO_KLF 1 " + folder.string() +
                          " 1 3 0 0 0 0 0 4 100 0 2"));
    ASSERT_TRUE(log.WaitForText(kLogColourOutput, "ravmem: Pmem test 2 (sequential write)"));
    EXPECT_TRUE(std::filesystem::exists(folder / "KLF_PmemFile1_3_0.tmp"));
    // 4u << 20 is 4,194,304 bytes, that is 4 MiB.
    EXPECT_EQ(std::filesystem::file_size(folder / "KLF_PmemFile1_3_0.tmp"), 4u << 20);
    mgr->TerminateProcess();
}

TEST_F(ProcessMgrTest, PmaxWorkloadWaitsForGoOnItsPipe)
{
    platform::RunDirectory runDir;
    ASSERT_EQ(runDir.Create(), 0);
    runDir.Publish();
    // With all bits masked, owner_all means mode 0700: only the owner may read, write or enter the
    // run directory.
    EXPECT_EQ(std::filesystem::status(runDir.Path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    auto mgr = Manager(0, 1);
    ASSERT_TRUE(mgr->Open(RavcoreLine(0, 1, 100, 6)));
    ASSERT_TRUE(log.WaitForText(kLogColourOutput, "waiting for GO on klfpipe0_1"));
    // The workload retries until the pipe exists.
    std::this_thread::sleep_for(100ms);
    // The server is created only after the workload is already waiting, so the workload's retry
    // loop is exercised.
    platform::LocalPipeServer pipe;
    ASSERT_EQ(pipe.Create(runDir.Path(), platform::PipeName(0, 1)), 0);
    ASSERT_TRUE(pipe.WaitForClient(10s));

    // A connection alone must not start the load: 300 ms later neither the GO line nor the test's
    // start line may be there.
    std::this_thread::sleep_for(300ms);
    log.DrainNow();
    EXPECT_FALSE(log.Contains(kLogColourOutput, "GO received"));
    EXPECT_FALSE(log.Contains(kLogColourOutput, "CPU test 6"));

    // Three bytes: the two letters and the terminating NUL of the literal.
    ASSERT_TRUE(pipe.Write("GO", 3));
    EXPECT_TRUE(log.WaitForText(kLogColourOutput, "GO received, spike started"));
    EXPECT_TRUE(log.WaitForText(kLogColourOutput, "CPU test 6"));
    mgr->TerminateProcess();
}

TEST_F(ProcessMgrTest, PmaxWorkloadWithoutGoReportsAndEnds)
{
    platform::RunDirectory runDir;
    ASSERT_EQ(runDir.Create(), 0);
    runDir.Publish();
    auto mgr = Manager();
    ASSERT_TRUE(mgr->Open(RavcoreLine(0, 0, 100, 7)));
    {
        // Leaving this block destroys the server, which closes the pipe after the client connected
        // without writing anything.
        platform::LocalPipeServer pipe;
        ASSERT_EQ(pipe.Create(runDir.Path(), platform::PipeName(0, 0)), 0);
        ASSERT_TRUE(pipe.WaitForClient(10s));
    }  // closed without "GO"
    EXPECT_TRUE(log.WaitForText(kLogColourOutput, "klfpipe0_0 closed without GO"));
    // The workload ends on its own with exit code 1, so the manager reports that end in the error
    // colour.
    EXPECT_TRUE(log.WaitForText(kLogColourError, "Process ended (exit code 1)"));
}

TEST_F(ProcessMgrTest, OutputComesInPiecesOfAtMost255Bytes)
{
    auto mgr = Manager(2, 7);
    ASSERT_TRUE(mgr->Open(ChildCommandLine("write600")));
    // The end report is awaited first, so all of the child's output has been read and queued by
    // the time the texts are read.
    ASSERT_TRUE(log.WaitForText(kLogColourError, "Process ended (exit code 0)"));
    const std::string prefix = "CPU:02 CORE:07 LP:00 Process - ";
    const auto texts = log.Texts(kLogColourOutput);
    ASSERT_EQ(texts.size(), 3u);
    // One write of 600 bytes arrives as 255 + 255 + 90.
    const size_t sizes[] = {255, 255, 90};
    for (size_t i = 0; i < 3; ++i) {
        // rfind(prefix, 0) == 0 holds only when the text starts with the prefix.
        ASSERT_EQ(texts[i].rfind(prefix, 0), 0u) << texts[i];
        EXPECT_EQ(texts[i].substr(prefix.size()), std::string(sizes[i], 'x'));
    }
}

// A child that ends by itself, however it ends, is reported with its reason (the signal, or the
// last line it printed before it exited), and its last output is all read.
TEST_F(ProcessMgrTest, ChildThatEndsByItselfIsReported)
{
    struct Case {
        std::string commandLine;
        std::string lastOutput;
        std::string report;
        std::string loss;
    };
    const Case cases[] = {
        {ChildCommandLine("lines50"), "line 49", "ProcessMgr: Process ended (exit code 3): line 49\n",
         "Error: Workload CPU:01 CORE:02 LP:01 ended with exit code 3 during the test: line 49\n"},
        {ChildCommandLine("crash"), "about to crash", "ProcessMgr: Process ended by signal 11 (Segmentation fault)\n",
         "Error: Workload CPU:01 CORE:02 LP:01 ended by signal 11 (Segmentation fault) during the test.\n"},
        {(BinDir() / "ravcore").string() + " QVN_DERO_KLF 0 0", "ravcore: usage:",
         "ProcessMgr: Process ended (exit code 1): ravcore: usage: ravcore QVN_DERO_KLF",
         "Error: Workload CPU:01 CORE:02 LP:01 ended with exit code 1 during the test: ravcore: usage: ravcore "
         "QVN_DERO_KLF ostrel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // A fresh capture per case keeps one child's lines out of the next case's checks.
        LogCapture capture;
        // The fourth argument sets the thread, which every expected text shows as LP:01.
        auto mgr = std::make_unique<CProcessMgrKLF>(logMutex, 1, 2, 1);
        mgr->m_pLog = &capture.queue;
        mgr->m_bMessages = 1;
        mgr->m_bRedirect = 1;
        // The mutex guards loss in case the handler is called from a thread other than the test's.
        std::mutex lossMutex;
        std::string loss;
        mgr->AddLossHandler([&](const std::string& text) {
            std::lock_guard lock(lossMutex);
            loss = text;
        });
        ASSERT_TRUE(mgr->Open(c.commandLine));
        ASSERT_TRUE(capture.WaitForText(kLogColourError, "CPU:01 CORE:02 LP:01 Process - " + c.report));
        // Waiting for the exit before Close ensures the handler has had its chance to store the
        // loss text read below.
        ASSERT_TRUE(WaitUntilExited(*mgr));
        mgr->Close();
        {
            std::lock_guard lock(lossMutex);
            // Only the start of the loss text is compared, so whatever follows it may vary.
            EXPECT_EQ(loss.rfind(c.loss, 0), 0u) << loss;
        }
        std::string output;
        // Pieces can cut a line in two, so the texts are joined without their prefixes before
        // searching.
        for (const auto& text : capture.Texts(kLogColourOutput))
            output += text.substr(text.find(" - ") + 3);
        EXPECT_NE(output.find(c.lastOutput), std::string::npos) << output;
        // For the line child, every one of the 50 lines must be there, not just the last one.
        if (c.lastOutput == "line 49") {
            for (int i = 0; i < 50; ++i)
                EXPECT_NE(output.find("line " + std::to_string(i) + "\n"), std::string::npos) << i;
        }
    }
}

TEST_F(ProcessMgrTest, MissingExecutableIsReportedAsLaunchFailureThenOpenError)
{
    auto mgr = Manager();
    // A bare name is looked up beside the program, so the failure names that full path.
    EXPECT_FALSE(mgr->Open("no_such_workload_here QVN_DERO_KLF 0"));
    log.DrainNow();
    // Exactly three lines: the launch error with errno 2 (ENOENT) in the output colour, its reason
    // in the error colour, then the Open error.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].colourIndex, kLogColourOutput);
    EXPECT_EQ(log.lines[0].text,
              "CPU:00 CORE:00 LP:00 Process - ProcessMgr: LaunchChildProcess failed (ErrCode=2)\n");
    // The path looked for.
    EXPECT_EQ(log.lines[1].colourIndex, kLogColourError);
    EXPECT_EQ(log.lines[1].text, "CPU:00 CORE:00 LP:00 Process - ProcessMgr: Cannot start " +
                                     (BinDir() / "no_such_workload_here").string() + ": No such file or directory\n");
    EXPECT_EQ(mgr->LaunchFailure(),
              "Cannot start " + (BinDir() / "no_such_workload_here").string() + ": No such file or directory");
    EXPECT_EQ(log.lines[2].colourIndex, kLogColourError);
    EXPECT_NE(log.lines[2].text.find("Open Process error!"), std::string::npos);
    EXPECT_NE(log.lines[2].text.find("(ERR:2)"), std::string::npos);
}

// A workload prints its start line and then nothing while its load holds: a line a second from
// each of 112 workloads buried everything else in the message log.
TEST_F(ProcessMgrTest, WorkloadsPrintTheirStartLineOnly)
{
    ScopedEnvironment machine("KLF_MACHINE", "sim:server");
    auto core = Manager(0, 1);
    auto mem = Manager(0, 2);
    ASSERT_TRUE(core->Open(RavcoreLine(0, 2, 5, 3)));
    ASSERT_TRUE(mem->Open((BinDir() / "ravmem").string() + " QVN_DERO_KLF 0 nopath 0 2 1 0 4 0 5 8 5 0 1"));
    // One start line for both of the core's threads.
    ASSERT_TRUE(log.WaitForText(kLogColourOutput, "ravmem: memory test 1 (sequential read) at 5%, 8 MB, LP 0:4 (host "));
    ASSERT_TRUE(log.WaitForText(kLogColourOutput, "ravcore: CPU test 3"));
    std::this_thread::sleep_for(2500ms);  // the old lines came after 1 s
    log.DrainNow();
    const auto lines = log.Texts(kLogColourOutput);
    std::string all;
    for (const auto& line : lines)
        all += line;
    // One start line from each of the two workloads, and nothing more after 2.5 s.
    EXPECT_EQ(lines.size(), 2u) << all;
    EXPECT_NE(all.find(") and LP 0:5 (host CPU "), std::string::npos) << all;
    EXPECT_FALSE(core->HasExited());
    EXPECT_FALSE(mem->HasExited());
}

// The system refuses the output reader's thread (too many processes): the start fails with the
// reason, and the child, which nobody would watch, is gone.
TEST_F(ProcessMgrTest, ReaderThreadRefusedFailsTheStartWithTheReasonAndEndsTheChild)
{
    RefusingStarter refusing;
    auto mgr = Manager();
    // Replacing the manager's thread starter with one that refuses means the output reader cannot
    // start.
    mgr->m_threads = &refusing;
    EXPECT_FALSE(mgr->Open(RavcoreLine(0, 0, 5, 3)));
    EXPECT_EQ(mgr->LaunchFailure(), "Cannot start the output reader of " + (BinDir() / "ravcore").string() +
                                        ": Resource temporarily unavailable");
    EXPECT_TRUE(mgr->HasExited());
    const pid_t pid = mgr->ProcessId();
    // A pid <= 0 is accepted in case no process id is kept after the failed start.
    EXPECT_TRUE(pid <= 0 || ProcessGone(pid)) << pid;
    log.DrainNow();
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().text.find("(ERR:11) - Resource temporarily unavailable"),
              std::string::npos)
        << log.lines.back().text;
}

TEST_F(ProcessMgrTest, WithoutSinkOutputIsStillReadSoTheChildNeverBlocks)
{
    auto mgr = Manager(0, 0, nullptr);
    // Flood writes 256 KB, more than a pipe holds, so the child can only exit if its output is
    // read.
    ASSERT_TRUE(mgr->Open(ChildCommandLine("flood")));
    EXPECT_TRUE(WaitUntilExited(*mgr));
}

TEST_F(ProcessMgrTest, OutputIsDroppedWhenTheLogMutexStaysBusy)
{
    // The test thread holds the log mutex for the whole run, so the reader can never queue a line.
    ASSERT_TRUE(logMutex.TryLock());
    auto mgr = Manager();
    ASSERT_TRUE(mgr->Open(ChildCommandLine("lines50")));
    ASSERT_TRUE(WaitUntilExited(*mgr));
    const auto start = std::chrono::steady_clock::now();
    mgr->Close();  // the reader gives up on each piece after 100 ms
    // At most 50 pieces of 100 ms: 5 s at the very worst. A reader that waited for the mutex
    // would never return; 30 s is the margin for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // The mutex is unlocked before draining, and the queue must then be empty because every piece
    // was dropped.
    logMutex.Unlock();
    log.DrainNow();
    EXPECT_TRUE(log.lines.empty());
}

TEST(SplitCommandLineTest, SplitsAtBlanksAndTabsOnly)
{
    EXPECT_EQ(SplitCommandLine("ravcore QVN_DERO_KLF 0 1"),
              (std::vector<std::string>{"ravcore", "QVN_DERO_KLF", "0", "1"}));
    EXPECT_EQ(SplitCommandLine("  a\t\tb  "), (std::vector<std::string>{"a", "b"}));
    // Quotes and semicolons get no special treatment: words are split at blanks only and keep
    // their quote marks.
    EXPECT_EQ(SplitCommandLine("a;rm \"b c\""), (std::vector<std::string>{"a;rm", "\"b", "c\""}));
    EXPECT_TRUE(SplitCommandLine("").empty());
}

}  // namespace
