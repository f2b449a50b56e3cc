#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/TestRequest.h"

// What the test controller shows. Calls may come from the thread that runs a launch or a stop
// sequence; the window hands them to its own thread.
class ITestView {
public:
    virtual ~ITestView() = default;
    virtual void LogInfo(const std::string& line) = 0;
    virtual void LogError(const std::string& line) = 0;
    virtual void SetStartStopEnabled(bool startEnabled, bool stopEnabled) = 0;
    virtual void EnableTestSelection(bool enabled) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // 0 none, 1 indeterminate. The desktop shows no taskbar progress here: the window ignores it.
    virtual void SetTaskbarProgress(int state) = 0;
};

// Messages that wait for the user.
class ITestPrompter {
public:
    virtual ~ITestPrompter() = default;
    virtual void ShowMessage(const std::string& text) = 0;
};

// The local time as "%d/%d/%d %02d:%02d:%02d" (year, month, day, hour, minute, second).
class IRunClock {
public:
    virtual ~IRunClock() = default;
    virtual std::string LocalTimeText() = 0;
};

class ISleeper {
public:
    virtual ~ISleeper() = default;
    virtual void SleepMs(int ms) = 0;
};

// One test run's launches and stop steps (the engine's TestRun behind it in the program).
class ITestRunPort {
public:
    virtual ~ITestRunPort() = default;
    // A fresh run for the next start.
    virtual void NewRun() = 0;
    // 0 launched, 1 a launch failed, 2 nothing launched. Tests 6 and 7 start the PMAX cycle.
    virtual int LaunchCpu(const CTestRequest& request) = 0;
    virtual int LaunchMemory(const CTestRequest& request) = 0;
    // Ends the launches under way at once; no launch starts after it. Any thread.
    virtual void BeginStop() = 0;
    virtual void WaitForLaunches() = 0;
    virtual bool IsOverclocked() = 0;
    virtual void Underclock() = 0;
    virtual void StopPmax() = 0;
    virtual void EndWorkers() = 0;
    virtual void KillLeftovers() = 0;
    virtual void DeletePmemFiles() = 0;
    // Workloads the run started, and how many of those ended by themselves before its stop.
    virtual int StartedWorkloads() { return 0; }
    virtual int EndedWorkloads() { return 0; }
};

// The test selection as the window shows it: boxes, list indexes (test number - 1) and the
// combo core counts (list index = count).
struct TestChoice {
    bool cpu = true;
    bool mem = false;
    bool pmem = false;
    bool combo = false;
    int cpuIndex = 0;
    int memIndex = 0;
    int pmemIndex = 0;
    int comboIndex = 0;
    int comboCpuCores = 0;
    int comboMemCores = 0;
    int comboPmemCores = 0;
};

struct RunTimeChoice {
    int days = 0;
    int hours = 0;
    int minutes = 0;
    bool loopForever = false;
};

// Ticking one of the single tests unticks the combo test; ticking the combo test unticks the others.
TestChoice AfterSingleTestCheck(TestChoice choice);
TestChoice AfterComboTestCheck(TestChoice choice);

// The requests of combo test `comboNumber` (1 to 6; others none), in launch order.
std::vector<CTestRequest> ComboRequests(int comboNumber, int cpuCores, int memCores, int pmemCores,
                                        unsigned maxCores, int memSizeMB, int pmemSizeMB);
// The combined code of a combo's parts: 1 when any failed, else 0 when any launched, else 2.
int CombineLaunchCodes(const std::vector<int>& codes);
// "%llu days, %llu:%02llu:%02llu".
std::string RunClockText(int64_t seconds);

// Start, stop and the run clock of the main window's test selection, without the toolkit.
class TestController {
public:
    enum class StartOutcome { kRunning, kStopped, kNothingLaunched };

    TestController(ITestView& view, ITestPrompter& prompter, IRunClock& clock, ISleeper& sleeper,
                   ITestRunPort& runner);

    // The start's first steps, on the window's thread: false (nothing done) while a test runs.
    bool BeginStart(const TestChoice& choice, const RunTimeChoice& runTime, unsigned maxCores, int memSizeMB,
                    int pmemSizeMB);
    // The launches, on any thread; a failed launch, a start that launched nothing or a stop
    // requested meanwhile runs the stop before it returns.
    StartOutcome RunLaunches();
    // Back on the window's thread after RunLaunches. A start that is running begins its countdown
    // here, not before: launching the whole server takes seconds of the run time otherwise.
    void FinishStart(StartOutcome outcome);
    // All three, for a caller that may wait.
    StartOutcome StartTest(const TestChoice& choice, const RunTimeChoice& runTime, unsigned maxCores, int memSizeMB,
                           int pmemSizeMB);

    // Ends the launches under way at once (any thread); the stop follows when they return.
    void RequestStop();
    bool StopRequested() const { return m_stopRequested; }
    // The whole stop sequence; any thread, one at a time.
    void StopTest();

    // A thread for the start or the stop could not be made (`error`, an errno value): says so and
    // runs the stop on the calling thread.
    void StopForRefusedThread(int error);

    // One second of the run clock; true when the stop must run: the run time is over, or every
    // workload the run started has ended by itself (said in the log). The status text tells the
    // workloads lost so far. Ticks before the launches have returned and from the start of the
    // stop on count nothing.
    bool Tick();

    bool IsRunning() const { return m_running; }
    std::string StatusText() const;
    int64_t ClockSeconds() const;

private:
    int LaunchCombo();
    int LaunchCpu();
    int LaunchMemory();
    int LaunchPmem();
    int Launch(const CTestRequest& request);
    void SetRunningState(bool running);
    void UpdateStatusText();
    // ", 3 of 56 workloads lost" once any workload of the run ended by itself, else empty.
    std::string LossNote();

    ITestView& m_view;
    ITestPrompter& m_prompter;
    IRunClock& m_clock;
    ISleeper& m_sleeper;
    ITestRunPort& m_runner;

    TestChoice m_choice;
    unsigned m_maxCores = 1;
    int m_memSizeMB = 0;
    int m_pmemSizeMB = 0;
    bool m_pmemLaunched = false;  // any Pmem request made in this run, combo parts included
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    bool m_launchesDone = false;  // the start has launched all it will; window's thread only
    std::mutex m_stopMutex;

    mutable std::mutex m_mutex;  // the clock and the status texts
    int64_t m_runSeconds = 0;
    int64_t m_clockSeconds = 0;
    bool m_clockCounting = false;
    std::string m_state = "Ready";
    std::string m_runTime;
    std::string m_lastRun;
};
