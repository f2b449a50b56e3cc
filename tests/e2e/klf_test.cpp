/*
 * Runs the built klf as a child process against simulated machines chosen through KLF_MACHINE, and
 * checks its exact stdout, stderr and exit status. The cases cover help, refused and oversized
 * command lines, register reads and writes, unsupported or unknown machines, the single-GUI lock,
 * and the start and cleanup of workload programs. The KlfTest fixture gives each test its own
 * runtime folder through XDG_RUNTIME_DIR before any run, so the GUI lock and copied programs never
 * meet another test's. RunProgram and BackgroundProcess do the spawning and reaping, and expected
 * output is built as kBanner followed by the lines each case adds.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/CommandLine.h"
#include "support/KlfProcess.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Printed first on stdout by help, refused command lines and register runs. Runs stopped by the
// processor check, an unknown machine or a missing display print nothing on stdout at all.
const std::string kBanner = "\nQuorl(R) Kalefor for DVK-ZHM v1.8\nRelease Date: 7/24/2018\n";

// Runs the real klf on a simulated machine, with a runtime folder of its own for the GUI lock.
class KlfTest : public ::testing::Test {
protected:
    // A member, so each test object gets a fresh folder. SetUp points XDG_RUNTIME_DIR at it, and
    // that variable is what the GUI lock path is resolved from.
    TempFolder runtimeDir{"klf-e2e"};

    // Runs before each test body, so every child started by the test already inherits the per-test
    // runtime folder.
    void SetUp() override
    {
        // An ASSERT here ends the test before its body runs when the binary is not where BinDir()
        // points.
        ASSERT_TRUE(fs::exists(Klf())) << Klf() << " (set KLF_BIN_DIR)";
        // This changes the test process's own environment, which RunProgram and BackgroundProcess
        // copy into every child. klf and HeldGuiLock therefore resolve the same lock file inside
        // runtimeDir.
        setenv("XDG_RUNTIME_DIR", runtimeDir.Path().c_str(), 1);
    }
    static fs::path Klf() { return BinDir() / "klf"; }
    // The machine defaults to the plain simulated profile. Tests pass a suffixed name such as
    // sim:legacy-ep to pick another profile.
    static ProgramRun Run(const std::vector<std::string>& args, const std::string& machine = "sim")
    {
        return RunProgram(Klf(), args, {{"KLF_MACHINE", machine}});
    }
    // A stand-in for a workload left over from an earlier run: a sleeping program named as a workload.
    BackgroundProcess StartLeftoverWorkload(const std::string& name)
    {
        // The copy keeps the workload's file name but lives in runtimeDir, outside any klf folder.
        // copy_file throws when the target exists, so each name can be started only once per test.
        const fs::path copy = runtimeDir.Path() / name;
        fs::copy_file("/bin/sleep", copy);
        // The argument 60 keeps the copy alive longer than any test here, and the returned object
        // kills and reaps it when it goes out of scope.
        return BackgroundProcess(copy, {"60"});
    }
};

// Builds the expected help text with the same PrintUsage that klf links, so the help test follows
// the program's own text.
std::string Usage()
{
    std::ostringstream usage;
    PrintUsage(usage, false);
    return usage.str();
}

TEST_F(KlfTest, HelpPrintsTheBannerAndTheUsageText)
{
    // Both spellings must give identical output. Help exits with status 1, the same status as a
    // refused command line.
    for (const char* option : {"-h", "-help"}) {
        const ProgramRun run = Run({option});
        EXPECT_EQ(run.out, kBanner + Usage()) << option;
        // Checked on its own so that dropping this line from PrintUsage still fails the test, even
        // though the exact match above would follow the change.
        EXPECT_NE(run.out.find("\nUsage: klf -h | [-c] \n"), std::string::npos);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
    }
}

TEST_F(KlfTest, RefusedCommandLinesSayWhyAndExitWithStatusOne)
{
    // One refused command line and the exact text klf prints after the banner. Cases with two
    // faults show that every fault is reported, not only the first.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-x"}, "Error: Invalid option specified 'x'.\n"},
        {{"-c", "-CT", "2"}, "Error: Invalid option specified 'CT'.\n"},
        {{"-c", "-gt", "1"}, "Error: Invalid option specified 'gt'.\n"},  // no integrated graphics
        {{"-c", "-mp", "95"}, "Error: Invalid memory power level '-mp 95' specified.\n"},
        {{"-c", "-cp", "55", "-ct", "9"},
         "Error: Invalid core power level '-cp 55' specified.\nError: Invalid CPU test number '-ct 9' specified.\n"},
        {{"-c", "-pt", "3"}, "Error: Invalid Pmem test number '-pt 3' specified.\n"},
        {{"-c", "-b", "2"}, "Error: Invalid -b value 2. Expected 0 or 1.\n"},
        {{"-c", "-t"}, "Error: Invalid option -t.\n"},
        {{"-c", "-pmem[2]", "/mnt/x"}, "Error: Invalid option -pmem[#] (max. cpu# is 1).\n"},
        {{"-ct", "1"}, "You must specify -c to run in command line mode.\n"},
        {{"foo"}, "Error: Invalid parameters.\n"},
        {{""}, "Error: Invalid parameters.\n"},
        // A dash inside a value refuses the whole line.
        {{"-c", "-log", "/tmp/my-logs"}, "Error: Invalid parameters.\n"},
        {{"-c", "-log", "/tmp/run-1"}, "Error: Invalid parameters.\n"},
        // A value that is not a whole number, or does not fit its field, is never guessed at.
        {{"-c", "-t", "0x10"}, "Error: Invalid option -t.\n"},
        {{"-c", "-t", "abc"}, "Error: Invalid option -t.\n"},
        {{"-c", "-ct", "abc"}, "Error: Invalid option -ct.\n"},
        {{"-c", "-wrmsr", "-from", "1000001A0", "-msrdata", "1"},
         "Error: Invalid option -from. Enter MSR address read/write from.\n"},
        {{"-c", "-wrmsr", "-from", "1A0", "-msrdata", "0x10000000000000000"},
         "Error: Invalid option -msrdata. Enter 64bit data write to MSR address.\n"},
        // A log file name that would leave the log folder.
        {{"-c", "-log", "/tmp/logs", "-logfile", "x/../../../escaped.csv"}, "/tmp/logs\nError: Invalid option -logfile.\n"},
        {{"-c", "-logfile", ".."}, "Error: Invalid option -logfile.\n"},
        {{"-c", "-rdmsr", "-cpu", "2"}, "CPU number is too big. CPU # must be 1 or less.\n"},
        {{"-c", "-rdmsr", "-to", "1A0"}, "Invalid MSR address: 0x0\n"},
        {{"-c", "-wrmsr", "-from", "1A0", "-end", "56"}, "Core/thread is too big. Max core/thread is 55\n"},
        // A word that is neither an option nor its value is named, not dropped.
        {{"-c", "-ct", "3", "-skt", "1", "-cpucore", "1", "\u2013t", "5"},
         "Error: Unexpected word '\u2013t' after option -cpucore.\n"},
        {{"-c", "-t", "5", "10"}, "Error: Unexpected word '10' after option -t.\n"},
        {{"junk", "-c", "-ct", "3"}, "Error: Unexpected word 'junk' before the first option.\n"},
        {{"-c", "2147483647"}, "Error: Unexpected word '2147483647' after option -c.\n"},
        {std::vector<std::string>(21, "-c"), "Error: Too many options (max. 20).\n"},
        {{"-c", "-log", std::string(300, 'a')}, "Error: Option too long (max. 259 characters).\n"},
    };
    // Every case must print the banner plus its message on stdout, leave stderr empty and exit
    // with 1.
    for (const auto& c : cases) {
        const ProgramRun run = Run(c.args);
        // A label for failure output made of the first one or two arguments, for example "-c -CT"
        // or "-c -c" for the 21-option case.
        const std::string line = c.args.empty() ? "" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(run.out, kBanner + c.message) << line;
        EXPECT_EQ(run.status, 1) << line;
        EXPECT_EQ(run.err, "") << line;
    }
}

// Each line is far past the 20-option or 259-character limits. Only a normal exit with status 1
// and the banner are required, not a particular message.
TEST_F(KlfTest, HugeCommandLinesAreRefusedWithoutACrash)
{
    // One argument may hold at most 128 KiB on Linux.
    const std::vector<std::vector<std::string>> lines = {
        std::vector<std::string>(5000, "-c"),
        {"-c", "-log", std::string(100'000, 'x')},
        {std::string(100'000, '-')},
        {"-c", std::string(100'000, ' ') + "-"},
        std::vector<std::string>(2000, "- -pmem[3] \xff\xfe"),
    };
    for (const auto& args : lines) {
        const ProgramRun run = Run(args);
        EXPECT_TRUE(run.exited) << args.size() << " arguments";
        EXPECT_EQ(run.status, 1) << args.size() << " arguments";
        EXPECT_TRUE(run.out.starts_with(kBanner));
    }
}

// TSC_AUX holds each logical processor's own number on the simulated machine (sockets in order).
TEST_F(KlfTest, ReadsAndWritesRegistersOverRangesOfProcessors)
{
    // Processor numbers count across sockets, and socket 0 holds threads 0 to 55 (the -end 56 case
    // is refused). So CPU 1 thread 0 reads 56 (0x38) and thread 1 reads 57 (0x39).
    const ProgramRun read = Run({"-c", "-rdmsr", "-cpu", "1", "-from", "C0000103", "-start", "0", "-end", "1"});
    EXPECT_EQ(read.out, kBanner + "CPU 1, core/thread 0: Read MSR 0xC0000103, value= 0x0000000000000038\n"
                                  "CPU 1, core/thread 1: Read MSR 0xC0000103, value= 0x0000000000000039\n");
    EXPECT_EQ(read.status, 0);

    // With -wrmsr and -rdmsr together, every thread in the range is written before any is read
    // back.
    const ProgramRun written = Run({"-c", "-wrmsr", "-rdmsr", "-cpu", "1", "-from", "C0000103", "-start", "54",
                                    "-end", "55", "-msrdata", "0x1122334455667788"});
    std::string expected;
    // Verb in the outer loop and thread in the inner one, matching the order in which all writes
    // come before the reads.
    for (const char* verb : {"Write", "Read"})
        for (int p : {54, 55})
            expected += std::string("CPU 1, core/thread ") + std::to_string(p) + ": " + verb +
                        " MSR 0xC0000103, value= 0x1122334455667788\n";
    EXPECT_EQ(written.out, kBanner + expected);
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(written.status, 0);
}

// 0x19A and 0x19B do not exist on the simulated machine.
TEST_F(KlfTest, AFailedRegisterAccessIsReportedAndFailsTheRun)
{
    // For each thread the registers run in order from -from to -to. A missing register prints a
    // failed line and the range goes on, but the whole run then ends with status 4.
    const ProgramRun run = Run({"-c", "-rdmsr", "-from", "198", "-to", "19C", "-start", "2", "-end", "3"});
    std::string expected;
    for (int p : {2, 3}) {
        const std::string prefix = "CPU 0, core/thread " + std::to_string(p) + ": Read MSR ";
        expected += prefix + "0x198, value= 0x00001A2000001900\n" + prefix + "0x199, value= 0x0000000000001900\n" +
                    prefix + "0x19A failed.\n" + prefix + "0x19B failed.\n" + prefix +
                    "0x19C, value= 0x0000000088330000\n";
    }
    EXPECT_EQ(run.out, kBanner + expected);
    EXPECT_EQ(run.status, 4);

    // With no -cpu or -start given, the write goes to CPU 0, thread 0.
    const ProgramRun write = Run({"-c", "-wrmsr", "-from", "19A", "-msrdata", "1"});
    EXPECT_EQ(write.out, kBanner + "CPU 0, core/thread 0: Write MSR 0x19A failed.\n");
    EXPECT_EQ(write.status, 4);
}

TEST_F(KlfTest, AnUnsupportedProcessorIsRefusedAfterTheHardwareStarts)
{
    // The processor check comes after the hardware start. The refusal goes to stderr with the
    // processor's signature, and stdout stays empty, without even the banner.
    const ProgramRun run = Run({"-c", "-rdmsr", "-from", "1A0"}, "sim:legacy-ep");
    EXPECT_EQ(run.err, "Error: Unsupported Processor (0x000306F2).\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 3);
}

TEST_F(KlfTest, AnUnknownMachineIsAClearError)
{
    // Only the profile name in the message is checked, not the exact wording.
    const ProgramRun run = Run({"-c", "-rdmsr", "-from", "1A0"}, "sim:no-such-profile");
    EXPECT_NE(run.err.find("no-such-profile"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 2);
}

TEST_F(KlfTest, WithoutArgumentsTheGuiIsAskedForAndOnlyOneGuiMayRun)
{
    // No display: one line says so, and the toolkit never aborts.
    const ProgramRun noDisplay =
        RunProgram(Klf(), {}, {{"KLF_MACHINE", "sim"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    // The overrides above all have empty values, which Environment drops. klf therefore sees no
    // DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM at all.
    EXPECT_EQ(noDisplay.out, "");
    EXPECT_EQ(noDisplay.err, "Error: No display for the GUI (set DISPLAY or WAYLAND_DISPLAY), or give a command "
                             "line (-h lists the options).\n");
    EXPECT_TRUE(noDisplay.exited);
    EXPECT_EQ(noDisplay.status, 7);
    // A display that cannot be reached is the same failure.
    const ProgramRun unreachable = RunProgram(
        Klf(), {}, {{"KLF_MACHINE", "sim"}, {"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    // The message names the display klf tried, and the exit status is 7, the same as with no
    // display.
    EXPECT_EQ(unreachable.err, "Error: The GUI cannot open its display (DISPLAY=:4093).\n");
    EXPECT_TRUE(unreachable.exited);
    EXPECT_EQ(unreachable.status, 7);

    // The test process takes the lock file in runtimeDir, as a running GUI would, so the next GUI
    // start finds the lock taken.
    HeldGuiLock runningGui;
    ASSERT_TRUE(runningGui.Held());
    // A workload-named program outside klf's folder. The check below uses it to show that a
    // refused GUI leaves it alone.
    BackgroundProcess workload = StartLeftoverWorkload("ravcore");
    ASSERT_TRUE(workload.Started());

    // An empty argument list asks for the GUI, which is refused with status 6 while the lock is
    // held.
    const ProgramRun second = Run({});
    EXPECT_EQ(second.err, "Error: klf is already running - Terminating this instance.\n");
    EXPECT_EQ(second.status, 6);
    EXPECT_TRUE(workload.Running()) << "a refused GUI ended the running GUI's workload";

    // Console runs never take the lock.
    const ProgramRun console = Run({"-c", "-rdmsr", "-from", "1A0"});
    // The console run still succeeds while the lock is held.
    EXPECT_EQ(console.status, 0) << console.err;
}

// A klf alone in its folder, with look-alike workloads on PATH that would leave a mark if run.
TEST_F(KlfTest, WorkloadsStartOnlyFromKlfsOwnFolderAndAMissingOneIsNamed)
{
    // alone holds only a copy of klf. planted holds shell scripts named like the workloads, which
    // create marker if they ever run.
    const fs::path alone = runtimeDir.Path() / "alone";
    const fs::path planted = runtimeDir.Path() / "planted";
    const fs::path marker = runtimeDir.Path() / "planted-program-ran";
    fs::create_directories(alone);
    fs::create_directories(planted);
    fs::copy_file(Klf(), alone / "klf");
    for (const char* name : {"ravcore", "ravmem"}) {
        std::ofstream(planted / name) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
        // owner_all makes the scripts executable, so a PATH lookup would run them.
        fs::permissions(planted / name, fs::perms::owner_all);
    }
    // PATH puts planted first and the working folder next. Any workload found through PATH would
    // therefore run a planted script.
    const char* path = std::getenv("PATH");
    const ProgramRun run =
        RunProgram(alone / "klf",
                   {"-c", "-ct", "3", "-mt", "1", "-skt", "1", "-cpucore", "1", "-memcore", "1", "-t", "1"},
                   {{"KLF_MACHINE", "sim"}, {"PATH", planted.string() + ":.:" + (path ? path : "")}});
    EXPECT_EQ(run.status, 8) << run.out;  // the load was lost
    EXPECT_FALSE(fs::exists(marker)) << "a workload was started from PATH";
    // One line per missing workload, each naming the full path in klf's own folder, ravcore before
    // ravmem.
    EXPECT_EQ(run.err, "Error: Cannot start " + (alone / "ravcore").string() + ": No such file or directory\n" +
                           "Error: Cannot start " + (alone / "ravmem").string() + ": No such file or directory\n");
    // The failed start's line says why.
    EXPECT_NE(run.out.find("StartProcess() failed. Cannot start " + (alone / "ravcore").string() +
                           ": No such file or directory\n"),
              std::string::npos)
        << run.out;
}

// Leftovers are workloads of klf's own folder whose klf is gone; a run still owning its workload, a
// program of the same name elsewhere and a look-alike name are left alone.
TEST_F(KlfTest, OnlyLeftoverWorkloadsOfKlfsOwnFolderAreKilledAtStart)
{
    // own holds a klf copy and sleep copies named ravcore, ravmem and ravcore.bak, so every child
    // runs from a path in klf's folder.
    const fs::path own = runtimeDir.Path() / "own";
    fs::create_directories(own);
    fs::copy_file(Klf(), own / "klf");
    for (const char* name : {"ravcore", "ravmem", "ravcore.bak"})
        fs::copy_file("/bin/sleep", own / name);
    // Started with no KLF_OWNER in its environment.
    BackgroundProcess orphan(own / "ravcore", {"60"});
    // BackgroundProcess copies this process's environment, so each child takes the KLF_OWNER value
    // set just before it starts.
    setenv("KLF_OWNER", "999999999:1", 1);  // a klf long gone
    BackgroundProcess ownerGone(own / "ravmem", {"60"});
    setenv("KLF_OWNER", (std::to_string(getpid()) + ":1").c_str(), 1);  // that pid, started at another time
    BackgroundProcess pidReused(own / "ravmem", {"60"});
    // Removed so that the remaining children start without an owner value.
    unsetenv("KLF_OWNER");
    BackgroundProcess lookAlike(own / "ravcore.bak", {"60"});
    BackgroundProcess elsewhere = StartLeftoverWorkload("ravcore");
    for (const auto* process : {&orphan, &ownerGone, &pidReused, &lookAlike, &elsewhere})
        ASSERT_TRUE(process->Started());

    // -h is enough here: the sweep must already have happened when this run ends.
    const ProgramRun run = RunProgram(own / "klf", {"-h"}, {{"KLF_MACHINE", "sim"}});
    EXPECT_EQ(run.status, 1);
    // WaitKilledBySigkill waits with no limit. A child that klf missed ends by itself after 60
    // seconds and fails here on its exit status instead of hanging the test.
    EXPECT_TRUE(orphan.WaitKilledBySigkill());
    EXPECT_TRUE(ownerGone.WaitKilledBySigkill());
    EXPECT_TRUE(pidReused.WaitKilledBySigkill());
    // The .bak name and the copy outside own must both still be running.
    EXPECT_TRUE(lookAlike.Running());
    EXPECT_TRUE(elsewhere.Running());
}

}  // namespace
