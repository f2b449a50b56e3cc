#pragma once
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "engine/CmdLineSettings.h"
#include "engine/ThreadStarter.h"

class CsvLogger;
class IWorkloadLauncher;
class System;
class TestRun;
struct CTestRequest;

// "%d/%02d/%d %d:%02d:%02d %s": month, day, year, the hour on a 12-hour clock that starts at 0,
// minutes, seconds, "AM" or "PM".
std::string FormatConsoleTime(const std::tm& local);
// The countdown line "Time Elapsed: %u:%02u:%02u \r": whole hours (not wrapped at a day), minutes, seconds.
std::string FormatTimeElapsed(long long seconds);
// The settings a console run prints before it starts, ending with an empty line.
std::string FormatConsoleSettings(const CCmdLineSettings& settings, bool hasGraphics);

// The console test run: the settings dump, the test threads, the CSV logs, the countdown and
// Ctrl-C, over the engine's TestRun, which launches the workloads the command line chose and
// undoes and ends them in the stop. It owns every thread and file it starts; they live until
// StopCmdLineTest.
//
// The stop runs once: a second caller waits until the first has finished. Once it has begun no
// test, logger or launch starts, and the countdown prints nothing more.
class ConsoleRun {
public:
    // `settings` and `system` outlive the run; the sockets, cores, power levels, Pmem folders and
    // sizes are resolved here from `settings` and the test configuration. `launcher` starts the
    // workloads (the process launcher when null). `err`, when set, gets a line for each chosen test
    // that launched nothing.
    // `threads` starts the run's threads; one it cannot start is reported to `err` and stops the run.
    ConsoleRun(System& system, const CCmdLineSettings& settings, std::ostream& out,
               std::shared_ptr<IWorkloadLauncher> launcher = nullptr, std::ostream* err = nullptr,
               IThreadStarter& threads = SystemThreads());
    // StopCmdLineTest.
    ~ConsoleRun();
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    // Makes the log files, prints the settings, starts the chosen tests and the logger, counts the
    // run time down (or up for -t 0) and stops. Returns at once, before any stop, when no test is
    // chosen; when a log file cannot be made it returns at once having changed and started nothing
    // (LogLost holds, and no stop follows). When every chosen test launched nothing, it stops as
    // soon as the last of them has said so.
    void RunCmdLineTest();
    void StopCmdLineTest();
    // What a stop signal (Ctrl-C, SIGTERM and the others) does: the message, then the stop; any thread.
    void OnCtrlCSignal();
    // True once the stop has begun.
    bool Stopped() const { return m_stopped; }
    // True when load was lost: a chosen test launched nothing, or a workload did not start or ended
    // by itself before the stop.
    bool LoadLost() const;
    // True when a log file could not be made or written (each is reported to `err`); read after the stop.
    bool LogLost() const;

private:
    void Print(std::string_view text);
    // Waits on the machine's clock; false when the run is being stopped.
    bool Pause(std::chrono::milliseconds duration);
    // Starts `slot` on `body` unless the stop has begun; false when not started. A thread the
    // system refuses is reported as the `what` thread and sets `refused`; the run then stops.
    bool StartThread(std::jthread& slot, IThreadStarter::Body body, const char* what, std::atomic<bool>& refused);
    // A test's thread on `proc`; a refusal counts as lost load.
    bool StartTestThread(std::jthread& slot, int (ConsoleRun::*proc)(std::stop_token), const char* what);
    void SetTurbo();
    // Makes the logger and its files; false (reported) when a file cannot be made.
    bool CreateLogs();
    // Ends a run that started nothing: no stop follows.
    void Refuse();
    // False when its thread was not started (a refusal is reported and counts as a lost log).
    bool StartLogger();
    void CountDown();

    int CpuTestThreadProc(std::stop_token stop);
    int MemTestThreadProc(std::stop_token stop);
    int PmemTestThreadProc(std::stop_token stop);
    // Prints `startLine`, runs `start` and, when it launched, idles until the stop; its result.
    int RunTestThread(std::stop_token stop, const std::string& startLine, const std::function<int()>& start);
    int StartCmdLineCpuTest(std::stop_token stop);
    int StartCmdLineMemTest(std::stop_token stop);
    int StartCmdLinePmemTest(std::stop_token stop);
    CTestRequest MemoryRequest(int memKind) const;
    // "Enabling" or "Disabling" as -b sets turbo; without -b, where every socket's turbo stays,
    // or empty when the sockets differ (the line then says it is left as it is).
    std::string TurboAction() const;

    // Parts of the stop of the console's own, in its order.
    void EndTestThreads();
    void EndWorkloads();
    void EndLogger();
    void DeletePmemFiles();

    System& m_system;
    const CCmdLineSettings& m_settings;
    std::ostream& m_out;
    std::ostream* m_err;
    std::atomic<bool> m_nothingLaunched{false};
    // The chosen tests that launched nothing: when all have, the run stops.
    std::atomic<int> m_testsWithoutLoad{0};
    IThreadStarter& m_threads;
    std::atomic<bool> m_testThreadRefused{false};
    std::atomic<bool> m_loggerThreadRefused{false};
    std::mutex m_outMutex;
    int m_memBlockSizeMB = 0;
    int m_pmemFileSizeMB = 0;
    std::unique_ptr<TestRun> m_run;

    // Guards the thread slots against the stop: nothing starts once m_stopped is set.
    std::mutex m_stateMutex;
    std::atomic<bool> m_stopped{false};
    std::stop_source m_runStop;  // ends the main thread's waits
    // Held for the whole stop, so a second caller waits for the first.
    std::mutex m_stopMutex;
    bool m_stopDone = false;

    std::unique_ptr<CsvLogger> m_logger;

    std::jthread m_cpuTestThread;
    std::jthread m_memTestThread;
    std::jthread m_pmemTestThread;
    std::jthread m_loggerThread;
};
