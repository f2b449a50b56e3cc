#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleRun.h"
#include "engine/LeftoverWorkloads.h"
#include "platform/posix/ProcessIdentity.h"
#include "support/KlfProcess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kBanner = "\nQuorl(R) Kalefor for DVK-ZHM v1.8\nRelease Date: 7/24/2018\n";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A private folder whose path has no dash: the command line refuses a value with one inside.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "klfrunXXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& Path() const { return m_path; }
    std::string Str() const { return m_path.string(); }

private:
    fs::path m_path;
};

// klf started in the background on a simulated machine, its output captured; killed if still
// running when the test ends.
class KlfRun {
public:
    // `runtimeDir`: XDG_RUNTIME_DIR for klf, the scratch folder when empty. `errFd`: klf's standard
    // error, a file in the scratch folder when negative.
    KlfRun(const std::vector<std::string>& args, const std::string& machine, const Folder& scratch,
           const fs::path& runtimeDir = {}, int errFd = -1)
        : m_outPath(scratch.Path() / "out"), m_errPath(scratch.Path() / "err")
    {
        std::vector<std::string> argv{"klf"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry)
            if (!std::string(*entry).starts_with("KLF_MACHINE=") && !std::string(*entry).starts_with("XDG_RUNTIME_DIR="))
                env.emplace_back(*entry);
        env.push_back("KLF_MACHINE=" + machine);
        env.push_back("XDG_RUNTIME_DIR=" + (runtimeDir.empty() ? scratch.Str() : runtimeDir.string()));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        auto argp = Pointers(argv);
        auto envp = Pointers(env);
        const fs::path program = BinDir() / "klf";
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argp.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~KlfRun()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    KlfRun(const KlfRun&) = delete;
    KlfRun& operator=(const KlfRun&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const { kill(m_pid, signal); }
    std::string Out() const { return ReadFile(m_outPath); }
    std::string Err() const { return ReadFile(m_errPath); }
    // True when klf exited by itself within `limit` (then Status() holds its exit status).
    bool WaitForExit(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_reaped && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        return m_reaped;
    }
    int Status() const { return m_status; }
    // The signal that ended klf, 0 when it exited.
    int EndSignal() const { return m_signal; }
    // Waits until the output holds `text`; false when klf ended or `limit` passed first.
    bool WaitForOutput(const std::string& text, std::chrono::seconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Out().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    static std::vector<char*> Pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (auto& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    fs::path m_outPath;
    fs::path m_errPath;
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = -1;
    int m_signal = 0;
};

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The rows of a CSV log below its header line (the information block above it is not CSV).
std::vector<std::vector<std::string>> CsvRows(const fs::path& path, const std::string& headerStart = "Time,")
{
    const std::string text = ReadFile(path);
    std::vector<std::vector<std::string>> rows;
    bool header = false;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(line.ends_with("\r")) << path << ": " << line;
        line.pop_back();
        if (!header) {
            header = line.starts_with(headerStart);
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (line.ends_with(","))
            fields.emplace_back();
        rows.push_back(fields);
    }
    EXPECT_TRUE(header) << path;
    return rows;
}

// The log in `folder` whose name ends with `suffix`.
fs::path LogFile(const Folder& folder, const std::string& suffix)
{
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        if (entry.path().filename().string().ends_with(suffix))
            return entry.path();
    return {};
}

// Package power (W) of the socket's package rows, in order.
std::vector<double> PackagePower(const std::vector<std::vector<std::string>>& rows, const std::string& socket)
{
    std::vector<double> power;
    for (const auto& row : rows)
        if (row.size() == 21 && row[1] == socket && row[2].empty())
            power.push_back(std::stod(row[17]));
    return power;
}

// Rises well above where it ends (and, when the log starts idle, where it starts), falling back by the end.
void ExpectRiseAndFall(const std::vector<double>& power, bool startsIdle)
{
    ASSERT_GE(power.size(), 4u);
    const double peak = *std::max_element(power.begin(), power.end());
    EXPECT_LT(power.back(), 0.75 * peak) << "no fall after the load";
    if (startsIdle) {
        EXPECT_LT(power.front(), 0.75 * peak) << "no rise under the load";
    }
}

void ExpectNoWorkloadLeft()
{
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!FindLeftoverWorkloads("/proc", BinDir()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(FindLeftoverWorkloads("/proc", BinDir()).empty()) << "a workload outlived klf";
}

// The workloads klf `parent` started that still run.
std::vector<pid_t> ChildWorkloads(pid_t parent)
{
    std::vector<pid_t> found;
    std::error_code ec;
    // Processes come and go while /proc is read: one that vanished is skipped.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        const auto stat = platform::ReadProcessStat("/proc", pid);
        if (stat && stat->parent == parent && stat->state != 'Z' &&
            IsWorkloadExecutableName(platform::ReadProcessExe("/proc", pid).filename().string()))
            found.push_back(pid);
    }
    return found;
}

// Run folders (pipes, activity board) left in `folder`.
size_t RunFolders(const Folder& folder)
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        count += entry.path().filename().string().starts_with("klf-") ? 1 : 0;
    return count;
}

// True once none of `pids` runs any more (within `limit`).
bool AllEnded(const std::vector<pid_t>& pids, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool any = false;
        for (pid_t pid : pids) {
            const auto stat = platform::ReadProcessStat("/proc", pid);
            any = any || (stat && stat->state != 'Z');
        }
        if (!any)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// A pipe whose buffer is full and that nobody reads: the next write to fds[1] blocks.
bool MakeFullPipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(fds[1], block.data(), block.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
    return true;
}

class ConsoleRunE2E : public ::testing::Test {
protected:
    Folder scratch;
    Folder logs;

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(BinDir() / "klf")) << "set KLF_BIN_DIR";
        ASSERT_FALSE(logs.Path().empty());
    }
};

TEST_F(ConsoleRunE2E, WithoutTestsTheRunStopsAtOnce)
{
    KlfRun klf({"-c", "-ct", "0"}, "sim", scratch);
    ASSERT_TRUE(klf.WaitForExit(60s));
    EXPECT_EQ(klf.Status(), 0);
    EXPECT_EQ(klf.Err(), "");
    CCmdLineSettings settings;
    settings.SetDefaults(2);
    settings.m_nCpuTest = 0;
    const std::string out =
        std::regex_replace(klf.Out(), std::regex(R"(\d+/\d\d/\d{4} \d+:\d\d:\d\d [AP]M)"), "<time>");
    EXPECT_EQ(out, kBanner + FormatConsoleSettings(settings, false) +
                       "Test Started: <time>\n\nPress <Ctrl-C> to stop test...\n\n\nEnabling turbo...\n"
                       "No tests selected. Exited!\n\n\nTest Stopped: <time>\n");
}

TEST_F(ConsoleRunE2E, CpuTestWritesOneRowPerSecondWhosePowerRisesAndFalls)
{
    KlfRun klf({"-c", "-ct", "1", "-t", "5", "-log", logs.Str()}, "sim", scratch);
    ASSERT_TRUE(klf.Started());
    ASSERT_TRUE(klf.WaitForExit(120s)) << klf.Out();
    EXPECT_EQ(klf.Status(), 0);
    EXPECT_EQ(klf.Err(), "");
    const std::string out = klf.Out();
    EXPECT_NE(out.find("CPU Test #1 started.\n"), std::string::npos);
    size_t at = 0;
    for (int s = 5; s >= 0; --s) {
        at = out.find("Time Elapsed: 0:00:0" + std::to_string(s) + " \r", at);
        ASSERT_NE(at, std::string::npos) << s;
    }
    EXPECT_NE(out.find("\n\nTest Stopped: ", at), std::string::npos);

    EXPECT_EQ(std::distance(fs::directory_iterator(logs.Path()), fs::directory_iterator()), 2);
    const auto cpu = CsvRows(LogFile(logs, "_cpu_klflog.csv"));
    const auto mem = CsvRows(LogFile(logs, "_mem_klflog.csv"));
    for (const auto* rows : {&cpu, &mem}) {
        ASSERT_GE(rows->size(), 8u);
        ASSERT_EQ(rows->size() % 2, 0u);
        for (size_t i = 0; i < rows->size(); ++i) {
            EXPECT_EQ((*rows)[i].size(), rows == &cpu ? 21u : 7u);
            EXPECT_EQ((*rows)[i][1], std::to_string(i % 2));
            EXPECT_TRUE((*rows)[i][0].ends_with("_" + std::to_string(i / 2 + 1))) << (*rows)[i][0];
        }
    }
    // The logger starts after the first launches, so the level the power falls back to is the idle
    // one. Launches are 100 ms apart: a slow host may not reach socket 1 before the stop.
    ExpectRiseAndFall(PackagePower(cpu, "0"), false);
    ExpectNoWorkloadLeft();
}

TEST_F(ConsoleRunE2E, SigintStopsTheRunOnceWithStatusZero)
{
    KlfRun klf({"-c", "-ct", "3", "-t", "0", "-log", logs.Str(), "-loglvl", "2"}, "sim:desktop-gfx", scratch);
    ASSERT_TRUE(klf.WaitForOutput("Time Elapsed: 0:00:01 \r", 60s)) << klf.Out();
    klf.Signal(SIGINT);
    std::this_thread::sleep_for(200ms);
    klf.Signal(SIGTERM);  // during the stop: it waits for the first
    ASSERT_TRUE(klf.WaitForExit(60s));
    EXPECT_EQ(klf.Status(), 0);
    EXPECT_EQ(klf.Err(), "");

    const std::string out = klf.Out();
    const size_t ctrlC = out.find("\n\nCtrl-C pressed. Exiting...\n");
    ASSERT_NE(ctrlC, std::string::npos) << out;
    EXPECT_EQ(Occurrences(out, "Ctrl-C pressed"), 1u);
    EXPECT_EQ(out.find("Time Elapsed", ctrlC), std::string::npos);
    EXPECT_EQ(Occurrences(out, "Test Stopped: "), 1u);
    EXPECT_GT(out.find("\n\nTest Stopped: "), ctrlC);

    // Level 2: package rows keep the header's 21 fields, thread rows have 24.
    const auto cpu = CsvRows(LogFile(logs, "_cpu_klflog.csv"));
    ASSERT_GE(cpu.size(), 9u * 2);
    for (size_t i = 0; i < cpu.size(); ++i)
        EXPECT_EQ(cpu[i].size(), i % 9 == 0 ? 21u : 24u) << i;
    for (const auto& row : CsvRows(LogFile(logs, "_mem_klflog.csv")))
        EXPECT_EQ(row.size(), 7u);
    const auto gfx = CsvRows(LogFile(logs, "_gfx_klflog.csv"));
    EXPECT_FALSE(gfx.empty());
    for (const auto& row : gfx)
        EXPECT_EQ(row.size(), 5u);
    ExpectNoWorkloadLeft();
}

// A log folder others can write to, with a link planted where the CPU log goes; its name has a blank.
// The link and what it points to are left alone: the run takes the next free names and says so.
TEST_F(ConsoleRunE2E, APlantedLinkInTheLogFolderIsLeftAloneAndTheRunTakesOtherNames)
{
    const fs::path folder = logs.Path() / "my logs";
    fs::create_directory(folder);
    const fs::path precious = scratch.Path() / "precious";
    std::ofstream(precious) << "keep";
    fs::create_symlink(precious, folder / "cpu_run.csv");

    KlfRun klf({"-c", "-ct", "3", "-skt", "1", "-cpucore", "1", "-t", "1", "-log", folder.string(), "-logfile",
                "run.csv"},
               "sim", scratch);
    ASSERT_TRUE(klf.WaitForExit(60s)) << klf.Out();
    EXPECT_EQ(klf.Status(), 0) << klf.Err();
    EXPECT_EQ(klf.Err(), "");
    EXPECT_NE(klf.Out().find("Log file " + (folder / "cpu_run.csv").string() + " already exists; this run logs to " +
                             (folder / "cpu_run_1.csv").string() + ", " + (folder / "mem_run_1.csv").string() + ".\n"),
              std::string::npos)
        << klf.Out();
    EXPECT_EQ(ReadFile(precious), "keep");
    EXPECT_TRUE(fs::is_symlink(folder / "cpu_run.csv"));
    EXPECT_FALSE(CsvRows(folder / "cpu_run_1.csv").empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

// Two runs with the same folder and -logfile at once: neither log replaces the other.
TEST_F(ConsoleRunE2E, TwoRunsSharingALogFileNameEachKeepTheirOwnLogs)
{
    Folder otherScratch;
    const std::vector<std::string> args = {"-c", "-ct", "3", "-skt", "1", "-cpucore", "1", "-t", "2",
                                           "-log", logs.Str(), "-logfile", "run.csv"};
    KlfRun first(args, "sim", scratch);
    KlfRun second(args, "sim", otherScratch);
    ASSERT_TRUE(first.WaitForExit(60s)) << first.Out();
    ASSERT_TRUE(second.WaitForExit(60s)) << second.Out();
    EXPECT_EQ(first.Status(), 0) << first.Err();
    EXPECT_EQ(second.Status(), 0) << second.Err();
    EXPECT_EQ(Occurrences(first.Out() + second.Out(), " already exists; this run logs to "), 1u);
    for (const char* name : {"cpu_run.csv", "mem_run.csv", "cpu_run_1.csv", "mem_run_1.csv"})
        EXPECT_GE(CsvRows(logs.Path() / name).size(), 2u) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(logs.Path()), fs::directory_iterator()), 4);
    ExpectNoWorkloadLeft();
}

// Logs that cannot be made refuse the run at once: nothing is launched, nothing waits for the end.
TEST_F(ConsoleRunE2E, AMissingLogFolderRefusesTheRunBeforeAnythingIsLaunched)
{
    const fs::path missing = logs.Path() / "missing";
    KlfRun klf({"-c", "-ct", "3", "-skt", "1", "-cpucore", "1", "-t", "0", "-log", missing.string()}, "sim", scratch);
    ASSERT_TRUE(klf.WaitForExit(60s)) << klf.Out();
    EXPECT_EQ(klf.Status(), 9);
    EXPECT_TRUE(std::regex_match(klf.Err(), std::regex("Error creating log file: " + missing.string() +
                                                       R"(/\d{8}_\d{6}_cpu_klflog\.csv: No such file or directory\n)")))
        << klf.Err();
    EXPECT_EQ(klf.Out().find("Test Started"), std::string::npos) << klf.Out();
    EXPECT_EQ(klf.Out().find("CPU Test #3 started."), std::string::npos) << klf.Out();
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(RunFolders(scratch), 0u);
}

// Every start of klf looks for leftovers: one that runs beside a test must leave that test's load alone.
TEST_F(ConsoleRunE2E, ASecondKlfLeavesARunningTestsWorkloadsAlone)
{
    KlfRun klf({"-c", "-ct", "3", "-skt", "1", "-cpucore", "2", "-t", "0"}, "sim", scratch);
    ASSERT_TRUE(klf.WaitForOutput("Time Elapsed: 0:00:01 \r", 60s)) << klf.Out();
    std::vector<pid_t> before;
    for (int i = 0; i < 500 && before.size() < 2; ++i, std::this_thread::sleep_for(20ms))
        before = ChildWorkloads(klf.Pid());
    ASSERT_EQ(before.size(), 2u) << klf.Out() << klf.Err();
    Folder second;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, std::vector<std::string>{"-c", "-rdmsr", "-from", "0x10"}}) {
        KlfRun other(args, "sim", second);
        ASSERT_TRUE(other.WaitForExit(60s)) << args[0];
    }
    EXPECT_EQ(ChildWorkloads(klf.Pid()), before);
    klf.Signal(SIGINT);
    ASSERT_TRUE(klf.WaitForExit(60s));
    EXPECT_EQ(klf.Status(), 0);
    ExpectNoWorkloadLeft();
}

// A stop signal at any moment runs the stop: nothing is orphaned, no run folder stays.
TEST_F(ConsoleRunE2E, EarlySignalsAndHangUpStillRunTheStop)
{
    struct Case {
        int signal;
        std::chrono::milliseconds after;
    };
    for (const Case& c : {Case{SIGINT, 0ms}, Case{SIGINT, 5ms}, Case{SIGINT, 50ms}, Case{SIGHUP, 50ms},
                          Case{SIGHUP, 3000ms}, Case{SIGINT, 3000ms}}) {
        Folder runtime;
        KlfRun klf({"-c", "-ct", "3", "-skt", "1", "-cpucore", "2", "-t", "0"}, "sim", runtime);
        ASSERT_TRUE(klf.Started());
        std::this_thread::sleep_for(c.after);
        klf.Signal(c.signal);
        ASSERT_TRUE(klf.WaitForExit(60s)) << c.after.count();
        // A signal that comes before main (the loader is slow on a busy host) ends klf before it
        // started anything. klf sets its handlers milliseconds into main; the 3 s cases leave a
        // margin of many times that for a loaded machine.
        if (klf.EndSignal() == 0)
            EXPECT_EQ(klf.Status(), 0) << c.signal << " after " << c.after.count() << " ms: " << klf.Err();
        else
            EXPECT_LE(c.after, 50ms) << "killed by signal " << klf.EndSignal();
        EXPECT_EQ(RunFolders(runtime), 0u) << c.after.count();
        ExpectNoWorkloadLeft();
    }
}

// Every stop signal runs the stop, whether it comes before the run's signal thread exists or while
// the test runs: Ctrl-\ (SIGQUIT), SIGTERM and the user and alarm signals as well as Ctrl-C and a hang-up.
TEST_F(ConsoleRunE2E, EveryStopSignalRunsTheStop)
{
    const NoCoreDumps noCores;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        for (bool running : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (running ? ", test running" : ", at start"));
            Folder runtime;
            KlfRun klf({"-c", "-ct", "3", "-skt", "1", "-cpucore", "1", "-t", "0"}, "sim", runtime);
            // The banner comes after main has blocked the signals, before the run exists.
            ASSERT_TRUE(klf.WaitForOutput(running ? "Time Elapsed: 0:00:01 \r" : "Release Date: ", 60s)) << klf.Out();
            klf.Signal(signal);
            ASSERT_TRUE(klf.WaitForExit(60s));
            EXPECT_EQ(klf.EndSignal(), 0);
            EXPECT_EQ(klf.Status(), 0) << klf.Err();
            EXPECT_NE(klf.Out().find("\n\nTest Stopped: "), std::string::npos) << klf.Out();
            EXPECT_EQ(RunFolders(runtime), 0u);
            ExpectNoWorkloadLeft();
        }
    }
}

// A klf killed outright takes its workloads with it; the next start removes what its run left.
TEST_F(ConsoleRunE2E, AKilledKlfLeavesNoWorkloadAndTheNextStartClearsItsRunFolder)
{
    KlfRun klf({"-c", "-ct", "3", "-skt", "1", "-cpucore", "2", "-t", "0"}, "sim", scratch);
    std::vector<pid_t> workloads;
    for (int i = 0; i < 500 && workloads.size() < 2; ++i, std::this_thread::sleep_for(20ms))
        workloads = ChildWorkloads(klf.Pid());
    ASSERT_EQ(workloads.size(), 2u) << klf.Out();
    klf.Signal(SIGKILL);
    // They end within milliseconds; orphans would run on for ever. 10 s is the margin for a loaded machine.
    EXPECT_TRUE(AllEnded(workloads, 10s)) << "workloads outlived klf by more than 10 s";
    ASSERT_TRUE(klf.WaitForExit(60s));
    EXPECT_GE(RunFolders(scratch), 1u);

    KlfRun next({"-h"}, "sim", scratch);
    ASSERT_TRUE(next.WaitForExit(60s));
    EXPECT_EQ(RunFolders(scratch), 0u);
}

// A workload lost mid-run is reported when it happens and fails the run; the others still end in the stop.
TEST_F(ConsoleRunE2E, AWorkloadKilledMidRunIsReportedAndFailsTheRun)
{
    KlfRun klf({"-c", "-ct", "3", "-skt", "1", "-cpucore", "2", "-t", "0"}, "sim", scratch);
    std::vector<pid_t> workloads;
    for (int i = 0; i < 500 && workloads.size() < 2; ++i, std::this_thread::sleep_for(20ms))
        workloads = ChildWorkloads(klf.Pid());
    ASSERT_EQ(workloads.size(), 2u) << klf.Out();
    std::sort(workloads.begin(), workloads.end());
    kill(workloads[0], SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (klf.Err().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(std::regex_match(
        klf.Err(), std::regex("Error: Workload CPU:00 CORE:\\d\\d LP:\\d\\d ended by signal 9 \\(Killed\\) during the test\\.\n")))
        << klf.Err();
    EXPECT_TRUE(AllEnded({workloads[0]}, 10s));
    EXPECT_FALSE(AllEnded({workloads[1]}, 0ms)) << "the other workload ended with it";
    klf.Signal(SIGINT);
    ASSERT_TRUE(klf.WaitForExit(60s));
    EXPECT_EQ(klf.Status(), 8);
    EXPECT_NE(klf.Out().find("Test Stopped: "), std::string::npos);
    ExpectNoWorkloadLeft();
}

// Standard error into a full pipe that nobody reads, and a workload lost: its line cannot be written,
// yet Ctrl-C still stops the run (it once waited for the reader for good).
TEST_F(ConsoleRunE2E, AStalledErrorOutputNeverHoldsUpTheStop)
{
    int fds[2];
    ASSERT_TRUE(MakeFullPipe(fds));
    KlfRun klf({"-c", "-ct", "3", "-skt", "1", "-cpucore", "2", "-t", "0"}, "sim", scratch, {}, fds[1]);
    close(fds[1]);
    std::vector<pid_t> workloads;
    for (int i = 0; i < 500 && workloads.size() < 2; ++i, std::this_thread::sleep_for(20ms))
        workloads = ChildWorkloads(klf.Pid());
    ASSERT_EQ(workloads.size(), 2u) << klf.Out();
    kill(workloads[0], SIGKILL);
    ASSERT_TRUE(AllEnded({workloads[0]}, 5000ms));
    // The loss is seen and its line queued: within milliseconds, 2 s for a loaded machine. A stop
    // that came first would take the end as its own and the run would pass.
    std::this_thread::sleep_for(2000ms);
    klf.Signal(SIGINT);
    const bool ended = klf.WaitForExit(30s);
    close(fds[0]);  // a klf still waiting goes on now; the destructor ends it
    ASSERT_TRUE(ended) << "the stop waited for standard error's reader";
    EXPECT_EQ(klf.Status(), 8);
    EXPECT_NE(klf.Out().find("Test Stopped: "), std::string::npos);
    ExpectNoWorkloadLeft();
}

// A test that launches nothing fails the run. When no chosen test has load the run stops as soon
// as that is known (a run that counted up for ever would never end); otherwise it runs its time.
TEST_F(ConsoleRunE2E, ATestThatLaunchesNothingFailsTheRunAndStopsItWhenNoTestHasLoad)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
        bool runsItsTime;
    };
    const std::string noCpu = "Error: CPU Test #3 launched no workload.\n";
    const std::string noMem = "Error: Memory Test #1 launched no workload.\n";
    const Case cases[] = {
        {{"-c", "-ct", "3", "-skt", "0", "-t", "0"}, noCpu, false},
        {{"-c", "-ct", "3", "-skt", "4", "-t", "0"}, noCpu, false},  // no socket of this machine
        {{"-c", "-ct", "3", "-mt", "1", "-skt", "4", "-t", "0"}, noCpu + noMem, false},
        {{"-c", "-ct", "3", "-mt", "1", "-skt", "1", "-cpucore", "0", "-memcore", "1", "-t", "1"}, noCpu, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[4] + " " + c.args[c.args.size() - 3]);
        KlfRun klf(c.args, "sim", scratch);
        ASSERT_TRUE(klf.WaitForExit(120s)) << "the run went on without load";
        EXPECT_EQ(klf.Err(), c.err);
        EXPECT_EQ(klf.Status(), 8);
        EXPECT_NE(klf.Out().find("\n\nTest Stopped: "), std::string::npos) << klf.Out();
        EXPECT_EQ(klf.Out().find("Time Elapsed: 0:00:00 \r") != std::string::npos, c.runsItsTime) << klf.Out();
        ExpectNoWorkloadLeft();
    }
}

// The disk fills up under the logs (a file-size limit stands in for it): each file's failure is told at
// once, that file is given up, the load runs to its end and the run fails.
TEST_F(ConsoleRunE2E, AFailedLogWriteIsReportedOnceAndFailsTheRun)
{
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 48 * 1024;  // the CPU log outgrows it within seconds, the memory log does not
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    KlfRun klf({"-c", "-ct", "3", "-t", "6", "-loglvl", "2", "-log", logs.Str()}, "sim", scratch);
    setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(klf.WaitForExit(120s)) << klf.Out();
    const fs::path cpuLog = LogFile(logs, "_cpu_klflog.csv");
    EXPECT_EQ(klf.Err(), "Error writing log file: " + cpuLog.string() + ": File too large\n");
    EXPECT_EQ(klf.Status(), 9);
    EXPECT_NE(klf.Out().find("Time Elapsed: 0:00:00 \r"), std::string::npos) << "the load did not run to its end";
    EXPECT_LE(fs::file_size(cpuLog), 48u * 1024);
    EXPECT_GE(CsvRows(LogFile(logs, "_mem_klflog.csv")).size(), 6u);
    ExpectNoWorkloadLeft();
}

// Standard output into a full pipe that nobody reads: the time-out still stops the load on time.
TEST_F(ConsoleRunE2E, AStalledOutputNeverHoldsUpTheTimeOut)
{
    int fds[2];
    ASSERT_TRUE(MakeFullPipe(fds));
    std::vector<std::string> args = {"klf", "-c", "-ct", "3", "-skt", "1", "-cpucore", "2", "-t", "2"};
    std::vector<std::string> env = {"KLF_MACHINE=sim", "XDG_RUNTIME_DIR=" + scratch.Str()};
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> p;
        for (auto& t : texts)
            p.push_back(t.data());
        p.push_back(nullptr);
        return p;
    };
    auto argp = pointers(args);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const fs::path program = BinDir() / "klf";
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - started < 120s)
        std::this_thread::sleep_for(20ms);
    const auto took = std::chrono::steady_clock::now() - started;
    if (took >= 120s) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    // A run that waited for its output would never end; an honest one takes the 2 s run time and
    // a few seconds more on a loaded machine. 60 s is the margin.
    EXPECT_LT(took, 60s) << "the run waited for its output";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectNoWorkloadLeft();
}

// A register pass over every address would run for hours: each stop signal ends it between two accesses.
TEST_F(ConsoleRunE2E, AStopSignalEndsALongRegisterPassAndSaysHowFarItGot)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal));
        KlfRun klf({"-c", "-rdmsr", "-from", "1", "-to", "ffffffff"}, "sim", scratch);
        ASSERT_TRUE(klf.WaitForOutput("CPU 0, core/thread 0: Read MSR 0x", 60s)) << klf.Out();
        klf.Signal(signal);
        ASSERT_TRUE(klf.WaitForExit(60s)) << "the pass went on";
        // Most addresses hold no register: their reads failed, and the status says so.
        EXPECT_EQ(klf.Status(), 4);
        EXPECT_TRUE(std::regex_search(klf.Out(), std::regex(R"(\nRegister pass stopped after \d+ of 4294967295 accesses )"
                                                            R"(\(the last: Read MSR 0x[0-9A-F]+ on CPU 0, core/thread 0\)\.\n$)")))
            << klf.Out().substr(klf.Out().size() > 300 ? klf.Out().size() - 300 : 0);
    }
}

TEST_F(ConsoleRunE2E, PmemTestLeavesNoScratchFile)
{
    Folder pmem;
    std::ofstream(pmem.Path() / "KLF_PmemFile0_27_1.tmp") << "left over";
    std::ofstream(pmem.Path() / "keep.tmp") << "not ours";
    KlfRun klf({"-c", "-ct", "0", "-pt", "1", "-skt", "1", "-pmemcore", "1", "-mp", "50", "-t", "1",
                "-pmem[0]", pmem.Str()},
               "sim", scratch);
    bool scratchSeen = false;
    for (int i = 0; i < 500 && !scratchSeen && !klf.WaitForExit(0s); ++i) {
        scratchSeen = fs::exists(pmem.Path() / "KLF_PmemFile0_0_0.tmp");
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(scratchSeen) << "the Pmem workload made no scratch file";
    ASSERT_TRUE(klf.WaitForExit(60s));
    EXPECT_EQ(klf.Status(), 0);
    EXPECT_NE(klf.Out().find("Pmem Test #1 started.\n"), std::string::npos);
    EXPECT_EQ(Occurrences(klf.Out(), "Deleting pmem file...\n"), 112u);
    for (const auto& entry : fs::directory_iterator(pmem.Path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("KLF_PmemFile")) << entry.path();
    EXPECT_TRUE(fs::exists(pmem.Path() / "keep.tmp"));
    ExpectNoWorkloadLeft();
}

TEST_F(ConsoleRunE2E, PmaxRunsSpikes)
{
    KlfRun klf({"-c", "-ct", "6", "-t", "3", "-log", logs.Str()}, "sim:desktop-gfx", scratch);
    ASSERT_TRUE(klf.WaitForExit(90s)) << klf.Out();
    EXPECT_EQ(klf.Status(), 0);
    const std::string out = klf.Out();
    EXPECT_NE(out.find("CPU Test #6 started.\n"), std::string::npos);
    const size_t pre = out.find("Waiting for PMAX Spike pre-sync... 5000 msec\n");
    ASSERT_NE(pre, std::string::npos) << out;
    EXPECT_NE(out.find("Waiting for PMAX Spike post-run... 3000 msec \n", pre), std::string::npos) << out;
    EXPECT_EQ(out.find("Time Elapsed"), std::string::npos);
    ExpectRiseAndFall(PackagePower(CsvRows(LogFile(logs, "_cpu_klflog.csv")), "0"), true);
    ExpectNoWorkloadLeft();
}

TEST_F(ConsoleRunE2E, PmaxRunsItsSpikesWhenTheRuntimeFolderIsTooLongForAPipe)
{
    // Longer than a local socket's address may be: the pipes go to a short private folder instead.
    const fs::path longRuntime = scratch.Path() / std::string(120, 'r');
    fs::create_directories(longRuntime);
    KlfRun klf({"-c", "-ct", "6", "-t", "3"}, "sim:desktop-gfx", scratch, longRuntime);
    ASSERT_TRUE(klf.WaitForExit(90s)) << klf.Out();
    EXPECT_EQ(klf.Status(), 0) << klf.Err();
    EXPECT_NE(klf.Out().find("Waiting for PMAX Spike post-run... 3000 msec \n"), std::string::npos) << klf.Out();
    EXPECT_EQ(klf.Err().find("Cannot create pipe"), std::string::npos) << klf.Err();
    ExpectNoWorkloadLeft();
}

}  // namespace
