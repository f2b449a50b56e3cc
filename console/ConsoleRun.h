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

class CPmaxSupervisor;
class CTestRunner;
class CsvLogger;
class IWorkloadLauncher;
class System;
struct CTestRequest;

// "%d/%02d/%d %d:%02d:%02d %s": month, day, year, the hour on a 12-hour clock that starts at 0,
// minutes, seconds, "AM" or "PM".
std::string FormatConsoleTime(const std::tm& local);
// The settings a console run prints before it starts, ending with an empty line.
std::string FormatConsoleSettings(const CCmdLineSettings& settings, bool hasGraphics);

// The console test run: the tests the command line chose, their workloads, the CSV logs and the
// countdown, and the stop that undoes and ends all of it. It owns every thread, runner and file
// it starts; they live until StopCmdLineTest.
//
// The stop runs once: a second caller waits until the first has finished. Once it has begun no
// test, logger or launch starts, and the countdown prints nothing more.
class ConsoleRun {
public:
    // `settings` and `system` outlive the run; `savedTurboEnabled` is what the stop puts back.
    // `launcher` starts the workloads (the process launcher when null).
    ConsoleRun(System& system, const CCmdLineSettings& settings, bool savedTurboEnabled, std::ostream& out,
               std::shared_ptr<IWorkloadLauncher> launcher = nullptr);
    // StopCmdLineTest.
    ~ConsoleRun();
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    // Prints the settings, starts the chosen tests and the logger, counts the run time down (or up
    // for -t 0) and stops. Returns at once, before any stop, when no test is chosen.
    void RunCmdLineTest();
    void StopCmdLineTest();
    // What Ctrl-C (SIGINT or SIGTERM) does: the message, then the stop; any thread.
    void OnCtrlCSignal();
    // True once the stop has begun.
    bool Stopped() const { return m_stopped; }

private:
    class LaunchGate;

    void Print(std::string_view text);
    // Waits on the machine's clock; false when the run is being stopped.
    bool Pause(std::chrono::milliseconds duration);
    // Starts `slot` on `proc` unless the stop has begun.
    bool StartThread(std::jthread& slot, int (ConsoleRun::*proc)(std::stop_token));
    void SetTurbo();
    void StartLogger();
    void CountDown();

    int CpuTestThreadProc(std::stop_token stop);
    int MemTestThreadProc(std::stop_token stop);
    int PmemTestThreadProc(std::stop_token stop);
    // Prints `startLine`, runs `start` and, when it launched, idles until the stop; its result.
    int RunTestThread(std::stop_token stop, const std::string& startLine, const std::function<int()>& start);
    int StartCmdLineCpuTest(std::stop_token stop);
    int StartCmdLineMemTest(std::stop_token stop);
    int StartCmdLinePmemTest(std::stop_token stop);
    int StartCmdLinePmaxTest();
    CTestRequest MemoryRequest(int memKind) const;

    // Parts of the stop, in its order.
    void EndTestThreads();
    void Underclock();
    void EndWorkloads();
    void EndLogger();
    void RestoreTurbo();
    void DeletePmemFiles();

    System& m_system;
    const CCmdLineSettings& m_settings;
    const bool m_savedTurboEnabled;
    std::ostream& m_out;
    std::mutex m_outMutex;
    std::shared_ptr<LaunchGate> m_gate;

    // Guards the thread slots against the stop: nothing starts once m_stopped is set.
    std::mutex m_stateMutex;
    std::atomic<bool> m_stopped{false};
    std::stop_source m_runStop;  // ends the main thread's waits
    // Held for the whole stop, so a second caller waits for the first.
    std::mutex m_stopMutex;
    bool m_stopDone = false;

    // Each written only by its own test thread, used by the stop after joining that thread.
    std::unique_ptr<CTestRunner> m_cpuRunner;
    std::unique_ptr<CTestRunner> m_memRunner;
    std::unique_ptr<CTestRunner> m_pmemRunner;
    std::unique_ptr<CPmaxSupervisor> m_pmax;
    std::unique_ptr<CsvLogger> m_logger;

    std::jthread m_cpuTestThread;
    std::jthread m_memTestThread;
    std::jthread m_pmemTestThread;
    std::jthread m_loggerThread;
};
