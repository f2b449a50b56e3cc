/*
 * Runs a console stress test from parsed command-line settings: it prints the settings, starts one
 * thread for each chosen CPU, memory and Pmem test plus a CSV logger thread, counts the run time
 * down, then tears everything down in a fixed order. Each test thread builds a CTestRequest, hands
 * it to the engine's TestRun, and then idles until its stop token fires. The stop state is shared
 * by all threads. m_runStop ends the main thread's pauses. m_stopped, set under m_stateMutex,
 * blocks any new thread start. m_stopMutex with m_stopDone lets the stop body run once, whether it
 * is reached from the countdown, Ctrl-C or the destructor.
 */
#include "ConsoleRun.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>

#include "console/CsvLogger.h"
#include "engine/RunChoices.h"
#include "engine/StopWait.h"
#include "engine/TestConfig.h"
#include "engine/TestRequest.h"
#include "engine/TestRun.h"
#include "engine/TestRunner.h"
#include "hw/System.h"
#include "platform/Format.h"

namespace {

using std::chrono::milliseconds;

// These are the fixed waits of the run. They are a pause after each test thread starts, one before
// the countdown, an extra settle for one CPU test, the countdown tick, the logger's tail, and the
// gaps before leftover workloads are killed and before Pmem files are deleted.
constexpr milliseconds kAfterTestStart{2000};
constexpr milliseconds kBeforeCountdown{3000};
constexpr milliseconds kNearTdpSettle{30000};
constexpr milliseconds kTick{1000};
constexpr milliseconds kLoggerTail{2000};
constexpr milliseconds kBeforeLeftoverKill{1000};
constexpr milliseconds kBeforePmemDelete{1000};
// These are CPU test numbers with special handling: kNearTdpTest waits kNearTdpSettle more before
// counting, and kPmaxTest prints no elapsed-time line.
constexpr int kNearTdpTest = 2;
constexpr int kPmaxTest = 6;

// Uses localtime_r, the reentrant POSIX form, because the stop can print the time from any thread.
std::string Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatConsoleTime(local);
}

}  // namespace

std::string FormatConsoleTime(const std::tm& local)
{
    // Example: tm_hour 13, min 5, sec 9 gives "1:05:09 PM"; tm_hour 12 gives hour 0 with "PM", and
    // tm_hour 0 gives hour 0 with "AM".
    return FormatString("%d/%02d/%d %d:%02d:%02d %s", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                  local.tm_hour % 12, local.tm_min, local.tm_sec, local.tm_hour < 12 ? "AM" : "PM");
}

std::string FormatTimeElapsed(long long seconds)
{
    // Example: 3725 seconds gives 3725/3600 = 1, 3725/60 = 62 % 60 = 2, and 3725 % 60 = 5, so
    // "1:02:05". The trailing carriage return lets the next tick overwrite the line.
    return FormatString("Time Elapsed: %llu:%02u:%02u \r", static_cast<unsigned long long>(seconds / 3600),
                        static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
}

std::string FormatConsoleSettings(const CCmdLineSettings& s, bool hasGraphics)
{
    std::string text = "Current settings:\n";
    text += FormatString("       CPU test selected = %d\n", s.m_nCpuTest);
    text += FormatString("       MEM test selected = %d\n", s.m_nMemTest);
    if (hasGraphics)
        text += FormatString("       GFX test selected = %d\n", s.m_nGfxTest);
    text += FormatString("             Socket mask = 0x%llx\n", static_cast<unsigned long long>(s.m_socketMask));
    text += FormatString("           CPU core mask = 0x%llx\n", static_cast<unsigned long long>(s.m_cpuCoreMask));
    text += FormatString("           MEM core mask = 0x%llx\n", static_cast<unsigned long long>(s.m_memCoreMask));
    text += FormatString("          Pmem core mask = 0x%llx\n", static_cast<unsigned long long>(s.m_pmemCoreMask));
    // Only CPU tests 3 to 5 print a numeric core power; every other CPU test shows TDP.
    if (s.m_nCpuTest >= 3 && s.m_nCpuTest <= 5)
        text += FormatString("              Core power = %d\n", s.m_nCorePower);
    else
        text += "              Core power = TDP\n";
    text += FormatString("            Memory power = %d\n", s.m_nMemPower);
    text += FormatString("                Run time = %d (sec)\n", s.m_nRunTime);
    if (!s.m_szLogPath.empty()) {
        text += "                Log path = " + s.m_szLogPath + "\n";
        text += FormatString("               Log level = %d\n", s.m_nLogLevel);
    }
    return text + "\n";
}

ConsoleRun::ConsoleRun(System& system, const CCmdLineSettings& settings, std::ostream& out,
                       std::shared_ptr<IWorkloadLauncher> launcher, std::ostream* err, IThreadStarter& threads)
    : m_system(system), m_settings(settings), m_out(out), m_err(err), m_threads(threads)
{
    // The block and file sizes are copied once here from the config singleton; MemoryRequest reads
    // these copies later.
    const CTestConfig& config = *CTestConfig::GetInstance();
    m_memBlockSizeMB = config.m_nMemBlockSizeMB;
    m_pmemFileSizeMB = config.m_nPmemFileSizeMB;
    m_run = std::make_unique<TestRun>(system, ResolveConsoleChoices(settings, config, system), nullptr,
                                      std::move(launcher), threads);
}

ConsoleRun::~ConsoleRun()
{
    // A run destroyed without an explicit stop still joins its threads and restores turbo,
    // counters and Pmem files; after an earlier stop or Refuse, m_stopDone makes this return at
    // once.
    StopCmdLineTest();
}

void ConsoleRun::Print(std::string_view text)
{
    std::lock_guard lock(m_outMutex);
    m_out << text << std::flush;
}

bool ConsoleRun::Pause(milliseconds duration)
{
    return PauseMeasured(m_runStop.get_token(), duration);
}

bool ConsoleRun::StartThread(std::jthread& slot, IThreadStarter::Body body, const char* what,
                             std::atomic<bool>& refused)
{
    int error = 0;
    {
        // The check and the start share m_stateMutex with StopCmdLineTest's setting of m_stopped.
        // A thread therefore either starts before the stop marks itself, and is then asked to stop
        // and joined, or it never starts.
        std::lock_guard lock(m_stateMutex);
        if (m_stopped)
            return false;
        error = m_threads.Start(slot, std::move(body));
    }
    if (error == 0)
        return true;
    // This is set before the report so that LoadLost or LogLost read after the stop see it.
    refused = true;
    const std::string text = FormatString("Error: Cannot start the %s thread: %s. Stopping the test.\n", what,
                                          std::strerror(error));
    if (m_err)
        *m_err << text << std::flush;
    else
        Print(text);
    return false;
}

bool ConsoleRun::StartTestThread(std::jthread& slot, int (ConsoleRun::*proc)(std::stop_token), const char* what)
{
    // The proc's int result is dropped; the thread body returns nothing.
    return StartThread(slot, [this, proc](std::stop_token stop) { (this->*proc)(stop); }, what, m_testThreadRefused);
}

void ConsoleRun::RunCmdLineTest()
{
    const CCmdLineSettings& s = m_settings;
    // The graphics test counts as a chosen test, although no thread for it is started here.
    const bool anyTest = s.m_nCpuTest != 0 || s.m_nMemTest != 0 || s.m_nPmemTest != 0 || s.m_nGfxTest != 0;
    // The logs asked for are made before anything else: a run that cannot keep them starts nothing.
    if (anyTest && !s.m_szLogPath.empty() && !CreateLogs()) {
        // Nothing has been changed yet, so nothing is undone; m_stopDone stops the destructor's
        // stop from running later.
        Refuse();
        return;
    }
    // The graphics check reads socket 0 and runs only when there is at least one socket.
    const bool hasGraphics = m_system.GetSocketCount() > 0 && m_system.GetCPUSampler(0)->GetCPU()->HasGraphics();
    Print(FormatConsoleSettings(m_settings, hasGraphics));
    Print("Test Started: " + Now() + "\n");
    Print("\nPress <Ctrl-C> to stop test...\n\n");
    if (const std::string action = TurboAction(); !action.empty())
        Print("\n" + action + " turbo...\n");
    else
        Print("\nLeaving turbo as it is...\n");
    SetTurbo();

    // This return skips the stop, so it runs later from the destructor, which also restores the
    // turbo set just above.
    if (!anyTest) {
        Print("No tests selected. Exited!\n");
        return;
    }
    // Each start waits for the one before to get going; a stop ends the waits.
    if (s.m_nCpuTest != 0 &&
        (!StartTestThread(m_cpuTestThread, &ConsoleRun::CpuTestThreadProc, "CPU test") || !Pause(kAfterTestStart)))
        return StopCmdLineTest();
    if (s.m_nMemTest != 0 &&
        (!StartTestThread(m_memTestThread, &ConsoleRun::MemTestThreadProc, "memory test") || !Pause(kAfterTestStart)))
        return StopCmdLineTest();
    if (s.m_nPmemTest != 0 &&
        (!StartTestThread(m_pmemTestThread, &ConsoleRun::PmemTestThreadProc, "Pmem test") || !Pause(kAfterTestStart)))
        return StopCmdLineTest();
    if (m_logger && !StartLogger())
        return StopCmdLineTest();
    // For CPU test 2 a further 30 s settle follows the 3 s pause. Any cut-short pause skips the
    // countdown, and the stop follows either way.
    if (Pause(kBeforeCountdown) && (s.m_nCpuTest != kNearTdpTest || Pause(kNearTdpSettle)))
        CountDown();
    StopCmdLineTest();
}

std::string ConsoleRun::TurboAction() const
{
    if (m_settings.m_bTurbo)
        return *m_settings.m_bTurbo ? "Enabling" : "Disabling";
    // Example: two sockets with turbo saved on print "Enabling"; one on and one off return empty;
    // with no sockets neither flag is set, so the result is "Enabling".
    bool anyOn = false;
    bool anyOff = false;
    for (unsigned s = 0; s < m_system.GetSocketCount(); ++s)
        (m_run->SavedTurbo(s) ? anyOn : anyOff) = true;
    if (anyOn && anyOff)
        return {};
    return anyOff ? "Disabling" : "Enabling";
}

void ConsoleRun::SetTurbo()
{
    // Without -b turbo is left as every socket has it.
    if (m_settings.m_bTurbo)
        m_run->SetTurbo(*m_settings.m_bTurbo);
}

bool ConsoleRun::CreateLogs()
{
    // Normal logger messages go through Print. Error text goes to m_err only when it is set and is
    // dropped otherwise.
    m_logger = std::make_unique<CsvLogger>(
        m_system, m_settings, [this](std::string_view text) { Print(text); },
        [this](std::string_view text) {
            if (m_err)
                *m_err << text << std::flush;
        });
    return m_logger->CreateLogFiles();
}

void ConsoleRun::Refuse()
{
    // The locks are taken in the same order as in StopCmdLineTest, m_stopMutex before
    // m_stateMutex, so the two cannot deadlock.
    std::lock_guard once(m_stopMutex);
    std::lock_guard lock(m_stateMutex);
    m_run->BeginStop();
    m_stopped = true;
    m_runStop.request_stop();
    m_stopDone = true;
}

bool ConsoleRun::StartLogger()
{
    // The records are allocated before the thread starts. The lambda's raw pointer stays valid
    // because EndLogger joins the thread before m_logger goes away.
    m_logger->AllocReadingRecords();
    return StartThread(
        m_loggerThread, [logger = m_logger.get()](std::stop_token stop) { logger->CmdLineLoggerThreadProc(stop); },
        "log", m_loggerThreadRefused);
}

void ConsoleRun::CountDown()
{
    const int total = m_settings.m_nRunTime;
    // With total 3 it prints 3, 2, 1 and 0, one tick apart, and ends at s = -1. Total 0 counts up
    // until a stop. A negative total never enters the loop.
    for (long long s = total; s >= 0;) {
        {
            // Checked under the output lock: no line follows the stop's first.
            std::lock_guard lock(m_outMutex);
            // OnCtrlCSignal requests the stop under this same lock, so no countdown line can
            // follow its message.
            if (m_runStop.stop_requested())
                return;
            if (m_settings.m_nCpuTest != kPmaxTest)
                m_out << FormatTimeElapsed(s) << std::flush;
        }
        if (!Pause(kTick))
            return;
        s += total > 0 ? -1 : 1;
    }
}

// ---------------- test threads ----------------

int ConsoleRun::RunTestThread(std::stop_token stop, const std::string& startLine, const std::function<int()>& start)
{
    Print(startLine);
    const int result = start();
    // A launch cut short by the stop is not counted as lost load.
    if (result == CTestRunner::kNothingToLaunch && !m_stopped) {
        m_nothingLaunched = true;
        if (m_err) {
            // Example: "CPU Test #1 started.\n" is cut to "CPU Test #1".
            const std::string test = startLine.substr(0, startLine.find(" started."));
            *m_err << "Error: " + test + " launched no workload.\n" << std::flush;
        }
        // With no test left that loads anything, counting the run time down would only wait. A
        // graphics test starts no workload but is a run of its own: it counts its time and logs.
        const CCmdLineSettings& s = m_settings;
        // Example: with CPU and memory chosen and no graphics test, testsThatLaunch is 2. When the
        // second of them reports nothing, m_runStop is requested, the main thread's pause returns
        // false, and it runs the stop.
        const int testsThatLaunch = (s.m_nCpuTest != 0) + (s.m_nMemTest != 0) + (s.m_nPmemTest != 0);
        if (++m_testsWithoutLoad == testsThatLaunch && s.m_nGfxTest == 0)
            m_runStop.request_stop();
    }
    // A test whose workloads run has nothing more to do until the stop.
    if (result == CTestRunner::kLaunched)
        while (WaitUnlessStopped(stop, kTick)) {
        }
    return result;
}

int ConsoleRun::CpuTestThreadProc(std::stop_token stop)
{
    const int test = m_settings.m_nCpuTest;
    return RunTestThread(stop, FormatString("CPU Test #%d started.\n", test), [&] {
        // This writes the shared config singleton before launching, from this test thread.
        CTestConfig::GetInstance()->m_nCpuTestType = test;
        return StartCmdLineCpuTest(stop);
    });
}

int ConsoleRun::MemTestThreadProc(std::stop_token stop)
{
    return RunTestThread(stop, FormatString("Memory Test #%d started.\n", m_settings.m_nMemTest),
                         [&] { return StartCmdLineMemTest(stop); });
}

int ConsoleRun::PmemTestThreadProc(std::stop_token stop)
{
    return RunTestThread(stop, FormatString("Pmem Test #%d started.\n", m_settings.m_nPmemTest),
                         [&] { return StartCmdLinePmemTest(stop); });
}

int ConsoleRun::StartCmdLineCpuTest(std::stop_token stop)
{
    CTestRequest request;
    request.m_nMode = CTestRequest::kModeCpu;
    request.m_nMemKind = 0;
    request.m_nCpuTest = m_settings.m_nCpuTest;
    request.m_nFirstCore = 0;
    request.m_nCoreCount = -1;
    request.m_nPowerLevel = m_settings.m_nCorePower;
    request.m_socketMask = m_settings.m_socketMask;
    request.m_cpuCoreMask = m_settings.m_cpuCoreMask;
    return m_run->LaunchCpu(request, stop);
}

CTestRequest ConsoleRun::MemoryRequest(int memKind) const
{
    // The Pmem kind picks Pmem mode and the Pmem file size; any other kind gets memory mode and
    // the block size. Both test numbers are always filled in.
    const bool pmem = memKind == CTestRequest::kMemKindPmem;
    CTestRequest request;
    request.m_nMode = pmem ? CTestRequest::kModePmem : CTestRequest::kModeMemory;
    request.m_nMemKind = memKind;
    request.m_nMemTest = m_settings.m_nMemTest;
    request.m_nPmemTest = m_settings.m_nPmemTest;
    request.m_nFirstCore = 0;
    request.m_nCoreCount = -1;
    request.m_nPowerLevel = m_settings.m_nMemPower;
    request.m_nSizeMB = pmem ? m_pmemFileSizeMB : m_memBlockSizeMB;
    request.m_socketMask = m_settings.m_socketMask;
    request.m_memCoreMask = m_settings.m_memCoreMask;
    request.m_pmemCoreMask = m_settings.m_pmemCoreMask;
    return request;
}

int ConsoleRun::StartCmdLineMemTest(std::stop_token stop)
{
    return m_run->LaunchMemory(MemoryRequest(CTestRequest::kMemKindMemory), stop);
}

int ConsoleRun::StartCmdLinePmemTest(std::stop_token stop)
{
    return m_run->LaunchMemory(MemoryRequest(CTestRequest::kMemKindPmem), stop);
}

// ---------------- stop ----------------

void ConsoleRun::OnCtrlCSignal()
{
    {
        // Before the message, so the countdown's last line cannot follow it.
        std::lock_guard lock(m_outMutex);
        m_runStop.request_stop();
        m_out << "\n\nCtrl-C pressed. Exiting...\n" << std::flush;
    }
    StopCmdLineTest();
}

bool ConsoleRun::LoadLost() const
{
    // Load counts as lost when a test launched nothing, when a test thread was refused, or when
    // TestRun counts a lost workload.
    return m_nothingLaunched || m_testThreadRefused || m_run->LostWorkloads() > 0;
}

bool ConsoleRun::LogLost() const
{
    return m_loggerThreadRefused || (m_logger && m_logger->WriteFailed());
}

void ConsoleRun::StopCmdLineTest()
{
    std::lock_guard once(m_stopMutex);
    if (m_stopDone)
        return;
    {
        std::lock_guard lock(m_stateMutex);
        // The gate first: a launch under way ends before the stop counts as begun, none starts after.
        m_run->BeginStop();
        m_stopped = true;
        m_runStop.request_stop();
        // Stopping each test thread's own token ends its idle loop in RunTestThread, so the joins
        // in EndTestThreads can return.
        for (std::jthread* thread : {&m_cpuTestThread, &m_memTestThread, &m_pmemTestThread})
            thread->request_stop();
    }
    EndTestThreads();
    // The order matters. Test threads are joined and pending launches awaited before the CPU is
    // underclocked and the workloads end. The logger ends after the workloads, and counters, turbo
    // and Pmem files are restored last.
    m_run->WaitForLaunches();
    m_run->Underclock(m_settings.m_nCpuTest);
    Print("\n\nTest Stopped: " + Now() + "\n");
    EndWorkloads();
    // The logger runs on past the workloads' end, so the logs show the load falling off.
    EndLogger();
    m_run->RestoreCounters();
    m_run->RestoreTurbo();
    DeletePmemFiles();
    // m_stopDone is set last, still under m_stopMutex, so a concurrent second caller blocks until
    // the whole sequence has finished and then returns.
    m_stopDone = true;
}

void ConsoleRun::EndTestThreads()
{
    // A test that was never started has an unjoinable slot and is skipped.
    for (std::jthread* thread : {&m_cpuTestThread, &m_memTestThread, &m_pmemTestThread})
        if (thread->joinable())
            thread->join();
}

void ConsoleRun::EndWorkloads()
{
    m_run->StopPmax();
    m_run->EndWorkers();
    // A default stop_token can never be stopped, so the full second always passes between
    // EndWorkers and KillLeftovers, even during a stop.
    PauseMeasured({}, kBeforeLeftoverKill);
    m_run->KillLeftovers();
}

void ConsoleRun::EndLogger()
{
    if (!m_logger)
        return;
    if (m_loggerThread.joinable()) {
        // The logger keeps sampling for this uncut tail before its own token is stopped.
        PauseMeasured({}, kLoggerTail);
        m_loggerThread.request_stop();
        m_loggerThread.join();
    } else {
        // Stopped before the logger started: its files still get their heads, with no rows.
        m_logger->OpenLogFiles();
    }
    if (m_logger->LogFilesOpen())
        m_logger->CloseLogFiles();
}

void ConsoleRun::DeletePmemFiles()
{
    // Only a run with a Pmem test deletes files, and only after the 1 s pause.
    if (m_settings.m_nPmemTest == 0)
        return;
    PauseMeasured({}, kBeforePmemDelete);
    m_run->DeletePmemFiles([this] { Print("Deleting pmem file...\n"); });
}
