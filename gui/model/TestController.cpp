/*
 * Drives a test run from start to stop and keeps the status line current, reaching the window, the
 * user, the clock, the sleeper and the workload runner only through the interfaces passed to the
 * constructor. StartTest runs three steps in order: BeginStart claims the run and resets its
 * flags; RunLaunches launches the combo, CPU, memory and Pmem parts in that order; FinishStart
 * starts the clock for a run that is going. Each Tick counts one second and returns true when the
 * run should end, and StopTest tears the workloads down. The clock and status texts are shared
 * under m_mutex.
 */
#include "TestController.h"

#include "platform/Format.h"

#include <cstring>

// Checking any single test clears the combo, and AfterComboTestCheck clears the single tests, so
// the two are never both selected.
TestChoice AfterSingleTestCheck(TestChoice choice)
{
    if (choice.cpu || choice.mem || choice.pmem)
        choice.combo = false;
    return choice;
}

TestChoice AfterComboTestCheck(TestChoice choice)
{
    if (choice.combo)
        choice.cpu = choice.mem = choice.pmem = false;
    return choice;
}

namespace {

CTestRequest ComboPart(int memKind, int cpuTest, int memTest, int firstCore, int count, int power, int sizeMB)
{
    CTestRequest r;
    r.m_nMode = CTestRequest::kModeCombo;
    r.m_nMemKind = memKind;
    // The CPU test number goes only into the CPU part (memKind 0); the memory test number goes
    // into the field that matches the kind.
    r.m_nCpuTest = memKind == 0 ? cpuTest : 0;
    if (memKind == CTestRequest::kMemKindMemory)
        r.m_nMemTest = memTest;
    if (memKind == CTestRequest::kMemKindPmem)
        r.m_nPmemTest = memTest;
    r.m_nFirstCore = firstCore;
    r.m_nCoreCount = count;
    r.m_nPowerLevel = power;
    r.m_nSizeMB = sizeMB;
    return r;
}

// ", <ended> of <started> workloads lost" when any ended by itself, else empty.
std::string LossNoteOf(int started, int ended)
{
    return ended > 0 ? FormatString(", %d of %d workloads lost", ended, started) : std::string();
}

}  // namespace

std::vector<CTestRequest> ComboRequests(int comboNumber, int c, int m, int p, unsigned maxCores, int memSizeMB,
                                        int pmemSizeMB)
{
    // An out-of-range combo gives no parts, which CombineLaunchCodes turns into 2 (nothing
    // launched).
    if (comboNumber < 1 || comboNumber > 6)
        return {};
    // A machine without cores is refused before the window opens; 1 keeps the remainders defined.
    const unsigned mod = maxCores == 0 ? 1 : maxCores;
    const auto wrap = [mod](int n) { return static_cast<int>(static_cast<unsigned>(n) % mod); };
    constexpr int kMem = CTestRequest::kMemKindMemory;
    constexpr int kPmem = CTestRequest::kMemKindPmem;
    std::vector<CTestRequest> parts;
    // Example with maxCores 8, c 4, m 3, p 2: CPU test 3 at power 90 starts at core 0, memory test
    // 1 starts at core 4, and in combo 2 the Pmem part starts at (3 + 4) % 8 = 7.
    if (comboNumber <= 2) {
        parts.push_back(ComboPart(0, 3, 0, 0, c, 90, 0));
        parts.push_back(ComboPart(kMem, 0, 1, wrap(c), m, 100, memSizeMB));
        if (comboNumber == 2)
            parts.push_back(ComboPart(kPmem, 0, 2, wrap(m + wrap(c)), p, 100, pmemSizeMB));
        return parts;
    }
    struct Row {
        int cpuFirst, memTest, pmemTest;
    };
    static constexpr Row kRows[] = {{0, 1, 2}, {0, 1, 1}, {1, 2, 2}, {0, 2, 1}};
    // Combos 3-6 index kRows from 0. For example, combo 5 takes {1, 2, 2}: the CPU part starts at
    // core 1, and memory and Pmem both run test 2, memory from core 1 and Pmem from (m + 1)
    // wrapped.
    const Row& row = kRows[comboNumber - 3];
    parts.push_back(ComboPart(0, 0, 0, row.cpuFirst, c, 100, 0));
    parts.push_back(ComboPart(kMem, 0, row.memTest, 1, m, 100, memSizeMB));
    parts.push_back(ComboPart(kPmem, 0, row.pmemTest, wrap(m + 1), p, 100, pmemSizeMB));
    return parts;
}

int CombineLaunchCodes(const std::vector<int>& codes)
{
    bool launched = false;
    // Any failure wins at once; otherwise one launch is enough. For example, {2, 0, 2} gives 0,
    // {0, 1} gives 1, and an empty list gives 2.
    for (int code : codes) {
        if (code == 1)
            return 1;
        launched = launched || code == 0;
    }
    return launched ? 0 : 2;
}

std::string RunClockText(int64_t seconds)
{
    const auto s = static_cast<unsigned long long>(seconds);
    // For example, 93784 s prints "1 days, 2:03:04".
    return FormatString("%llu days, %llu:%02llu:%02llu", s / 86400, (s / 3600) % 24, (s / 60) % 60, s % 60);
}

TestController::TestController(ITestView& view, ITestPrompter& prompter, IRunClock& clock, ISleeper& sleeper,
                               ITestRunPort& runner)
    : m_view(view), m_prompter(prompter), m_clock(clock), m_sleeper(sleeper), m_runner(runner)
{
}

bool TestController::BeginStart(const TestChoice& choice, const RunTimeChoice& runTime, unsigned maxCores,
                                int memSizeMB, int pmemSizeMB)
{
    // A second start while running is refused, and StartTest reports it as kRunning.
    if (m_running)
        return false;
    m_view.SetBusyCursor(true);
    m_choice = choice;
    m_maxCores = maxCores;
    m_memSizeMB = memSizeMB;
    m_pmemSizeMB = pmemSizeMB;
    m_pmemLaunched = false;
    m_stopRequested = false;
    m_launchesDone = false;
    m_runner.NewRun();
    {
        std::lock_guard lock(m_mutex);
        // 32-bit as the configuration holds it, then widened.
        const int32_t seconds =
            runTime.loopForever ? 0 : ((runTime.days * 24 + runTime.hours) * 60 + runTime.minutes) * 60;
        m_runSeconds = m_clockSeconds = seconds;
        // The clock waits for FinishStart, so launch time is not counted.
        m_clockCounting = false;
        // Not the last run's time beside this run's start.
        m_runTime = RunClockText(m_clockSeconds);
    }
    SetRunningState(true);
    return true;
}

TestController::StartOutcome TestController::RunLaunches()
{
    bool launched = false;
    bool failed = false;
    // The codes are 0 launched, 1 failed and 2 nothing launched; a 2 during a stop is expected and
    // is not logged.
    const auto after = [&](const char* kind, int number, int code) {
        if (code == 1) {
            m_view.LogError("Test launch FAILED.\n");
            failed = true;
        } else if (code == 0) {
            m_view.LogInfo("Test launch OK.\n");
            launched = true;
        } else if (!m_stopRequested) {
            // The selection left it no core: the log says so before the stop and its message.
            m_view.LogError(FormatString("%s Test #%d launched no workload.\n", kind, number));
        }
    };
    if (m_choice.combo)
        after("Combo", m_choice.comboIndex + 1, LaunchCombo());
    // A failure skips every later part.
    if (!failed && m_choice.cpu)
        after("CPU", m_choice.cpuIndex + 1, LaunchCpu());
    if (!failed && m_choice.mem)
        after("Memory", m_choice.memIndex + 1, LaunchMemory());
    if (!failed && m_choice.pmem)
        after("Pmem", m_choice.pmemIndex + 1, LaunchPmem());

    // A failure, or a stop requested during launching, ends in a full StopTest. So does launching
    // nothing, which FinishStart then reports to the user.
    if (m_stopRequested || failed) {
        StopTest();
        return StartOutcome::kStopped;
    }
    if (!launched) {
        StopTest();
        return StartOutcome::kNothingLaunched;
    }
    return StartOutcome::kRunning;
}

void TestController::FinishStart(StartOutcome outcome)
{
    if (outcome == StartOutcome::kRunning && m_running && !m_stopRequested) {
        std::lock_guard lock(m_mutex);
        m_clockCounting = true;
    }
    if (outcome == StartOutcome::kNothingLaunched)
        m_prompter.ShowMessage("Nothing selected to run.");
    // Tick's all-ended check waits for this flag, so workloads that end while later parts are
    // still launching do not stop the run.
    m_launchesDone = outcome == StartOutcome::kRunning;
    m_view.SetBusyCursor(false);
}

TestController::StartOutcome TestController::StartTest(const TestChoice& choice, const RunTimeChoice& runTime,
                                                       unsigned maxCores, int memSizeMB, int pmemSizeMB)
{
    if (!BeginStart(choice, runTime, maxCores, memSizeMB, pmemSizeMB))
        return StartOutcome::kRunning;
    const StartOutcome outcome = RunLaunches();
    FinishStart(outcome);
    return outcome;
}

int TestController::Launch(const CTestRequest& request)
{
    // Once a stop is requested mid-launch, every remaining part does nothing and returns 2.
    if (m_stopRequested)
        return 2;
    const bool pmem = request.m_nMemKind == CTestRequest::kMemKindPmem;
    // Kind 0 goes to the CPU launcher, which covers both the CPU tests and the combo CPU part;
    // memory and Pmem share the memory launcher.
    const int code = request.m_nMemKind == 0 ? m_runner.LaunchCpu(request) : m_runner.LaunchMemory(request);
    // A failed Pmem launch may have made some of its files.
    if (pmem && code != 2)
        m_pmemLaunched = true;
    return code;
}

int TestController::LaunchCombo()
{
    m_view.LogInfo(FormatString("Combo Test #%d started.\n", m_choice.comboIndex + 1));
    std::vector<int> codes;
    for (const CTestRequest& part : ComboRequests(m_choice.comboIndex + 1, m_choice.comboCpuCores,
                                                  m_choice.comboMemCores, m_choice.comboPmemCores, m_maxCores,
                                                  m_memSizeMB, m_pmemSizeMB))
        codes.push_back(Launch(part));
    return CombineLaunchCodes(codes);
}

int TestController::LaunchCpu()
{
    m_view.LogInfo(FormatString("CPU Test #%d started.\n", m_choice.cpuIndex + 1));
    CTestRequest r;
    r.m_nMode = CTestRequest::kModeCpu;
    r.m_nCpuTest = m_choice.cpuIndex + 1;
    return Launch(r);
}

int TestController::LaunchMemory()
{
    m_view.LogInfo(FormatString("Memory Test #%d started.\n", m_choice.memIndex + 1));
    CTestRequest r;
    r.m_nMode = CTestRequest::kModeMemory;
    r.m_nMemKind = CTestRequest::kMemKindMemory;
    r.m_nMemTest = m_choice.memIndex + 1;
    r.m_nSizeMB = m_memSizeMB;
    return Launch(r);
}

int TestController::LaunchPmem()
{
    m_view.LogInfo(FormatString("Pmem Test #%d started.\n", m_choice.pmemIndex + 1));
    CTestRequest r;
    r.m_nMode = CTestRequest::kModePmem;
    r.m_nMemKind = CTestRequest::kMemKindPmem;
    r.m_nPmemTest = m_choice.pmemIndex + 1;
    r.m_nSizeMB = m_pmemSizeMB;
    return Launch(r);
}

void TestController::RequestStop()
{
    if (!m_running)
        return;
    m_stopRequested = true;
    // Only flags the stop and starts the runner's shutdown; the full teardown happens in StopTest.
    m_runner.BeginStop();
}

void TestController::StopTest()
{
    std::lock_guard stopLock(m_stopMutex);
    {
        std::lock_guard lock(m_mutex);
        // The clock is stopped first, so Tick returns false and counts nothing during the
        // teardown.
        m_clockCounting = false;
    }
    m_runner.BeginStop();
    m_runner.WaitForLaunches();
    if (m_runner.IsOverclocked())
        m_runner.Underclock();
    // A StopTest after the run has already stopped only restores the cursor and logs "...done.".
    if (m_running) {
        m_view.SetBusyCursor(true);
        m_view.LogInfo("Stopping test... please wait!\n");
        const int cpuTest = m_choice.cpuIndex + 1;
        // CPU tests #6 and #7, numbered from 1, also need StopPmax.
        if (cpuTest == 6 || cpuTest == 7)
            m_runner.StopPmax();
        m_sleeper.SleepMs(1000);
        m_runner.EndWorkers();
        m_sleeper.SleepMs(1000);
        m_runner.KillLeftovers();
        if (m_pmemLaunched) {
            // Files are deleted only when a Pmem launch returned something other than 2.
            m_sleeper.SleepMs(2000);
            m_runner.DeletePmemFiles();
        }
        // Leaving the running state also computes the workload-loss note shown in the status.
        SetRunningState(false);
    }
    m_view.SetBusyCursor(false);
    m_view.LogInfo("...done.\n");
}

void TestController::StopForRefusedThread(int error)
{
    char text[128];
    m_view.LogError(FormatString("Cannot start a thread for the test: %s. Stopping the test.\n",
                                 strerror_r(error, text, sizeof text)));
    StopTest();
}

bool TestController::Tick()
{
    // The counts are read before taking m_mutex, so the runner is never called while the lock is
    // held.
    const int started = m_runner.StartedWorkloads();
    const int ended = m_runner.EndedWorkloads();
    {
        std::lock_guard lock(m_mutex);
        if (!m_clockCounting)
            return false;
        // Timed runs count down and loop runs count up from 0. A countdown that reaches 0 becomes
        // -1, so a 2-second run returns true on its second Tick.
        if (m_runSeconds > 0) {
            if (--m_clockSeconds == 0)
                m_clockSeconds = -1;
        } else {
            ++m_clockSeconds;
        }
        if (m_running && m_clockSeconds < 0)
            return true;
        m_runTime = RunClockText(m_clockSeconds);
        if (m_running)
            m_state = "Test is running" + LossNoteOf(started, ended);
    }
    // A run whose load is all gone would go on showing a test that loads nothing.
    if (m_running && m_launchesDone && started > 0 && ended >= started) {
        // For example, 4 started and 4 ended stops the run, while a run with 0 started never stops
        // this way.
        m_view.LogError(FormatString("All %d workloads of the test have ended; stopping the test.\n", started));
        return true;
    }
    UpdateStatusText();
    return false;
}

void TestController::SetRunningState(bool running)
{
    const std::string now = m_clock.LocalTimeText();
    // The loss note and the local time are read before the lock, so no outside call runs under it.
    const std::string loss = running ? std::string() : LossNote();
    m_view.SetStartStopEnabled(!running, running);
    m_running = running;
    m_view.SetTaskbarProgress(running ? 1 : 0);
    {
        std::lock_guard lock(m_mutex);
        if (running)
            m_lastRun = now;
        // A stop gives, for example, "Test stopped, 1 of 4 workloads lost"; Last Run changes only
        // when a run starts.
        m_state = running ? "Test is running" : "Test stopped" + loss;
    }
    m_view.EnableTestSelection(!running);
    UpdateStatusText();
}

void TestController::UpdateStatusText() { m_view.SetStatusText(StatusText()); }

std::string TestController::LossNote()
{
    return LossNoteOf(m_runner.StartedWorkloads(), m_runner.EndedWorkloads());
}

std::string TestController::StatusText() const
{
    std::lock_guard lock(m_mutex);
    // For example: "Test is running [0 days, 0:05:00]  Last Run: " followed by the start time.
    return FormatString("%s [%s]  Last Run: %s", m_state.c_str(), m_runTime.c_str(), m_lastRun.c_str());
}

int64_t TestController::ClockSeconds() const
{
    std::lock_guard lock(m_mutex);
    return m_clockSeconds;
}
