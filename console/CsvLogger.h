#pragma once
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CmdLineSettings.h"
#include "hw/Readings.h"
#include "hw/SocketSampling.h"
#include "platform/TextFile.h"

class System;

// Waits until the machine's clock has moved on by `duration`, in short steps that a stop ends;
// false when `stop` came first. Measured on the clock, so late wake-ups on a busy host do not add up.
bool PauseMeasured(std::stop_token stop, std::chrono::milliseconds duration);

// The three log files of a console run; `gfx` is empty without integrated graphics.
struct LogFileNames {
    std::filesystem::path cpu;
    std::filesystem::path mem;
    std::filesystem::path gfx;
};

// "cpu_F", "mem_F", "gfx_F" with -logfile F, else "<stamp>_cpu_klflog.csv" and so on, in `folder`.
// A later `attempt` (1, 2, ...) marks every name with "_<attempt>": after the stamp, or before F's
// extension ("cpu_run_1.csv"), so the names of one run still belong together.
LogFileNames MakeLogFileNames(const std::string& folder, const std::string& logFile, const std::string& startStamp,
                              bool graphics, int attempt = 0);
// "%04d%02d%02d_%02d%02d%02d" of a local time.
std::string FormatStartStamp(const std::tm& local);
// The time column: the start stamp's form, then "_%03d" milliseconds and "_%d" the cycle number.
std::string FormatLogTimestamp(const std::tm& local, int milliseconds, int sampleCounter);

// One package row of the CPU log (21 fields).
std::string FormatCpuPackageRow(const std::string& time, unsigned socket, const CPUReadings& r, double uncoreHz,
                                const PackageThermalFlags& thermal);
// The row of logical processor `n` at log level 2 (24 fields): per-core values from the entry of
// its core; `packageStatusBit12` and `packageLogBit13` fill bit 3 of its T-Stat and T-Log.
std::string FormatCpuThreadRow(const std::string& time, unsigned socket, const CPUReadings& r, unsigned n,
                               bool twinlane, double uncoreHz, unsigned packageStatusBit12,
                               unsigned packageLogBit13);

// The console run's CSV logs: processor, memory and (with integrated graphics on socket 0)
// graphics readings, one group of rows per cycle, each file headed by the processor information
// block. The readings come from the per-socket sampling pass (hw/SocketSampling.h); the logger
// formats and writes them. The logger thread is the only user of the records and files while it runs.
class CsvLogger {
public:
    // Messages ("Error creating log file: ...") go to `print`; a file that cannot be made or written
    // is also reported to `printError` (once per file, when it happens), and written no more.
    CsvLogger(System& system, const CCmdLineSettings& settings, std::function<void(std::string_view)> print,
              std::function<void(std::string_view)> printError = {});
    ~CsvLogger();
    CsvLogger(const CsvLogger&) = delete;
    CsvLogger& operator=(const CsvLogger&) = delete;

    // One record of each kind per socket, sampled once so the first rates have a start.
    void AllocReadingRecords();
    void FreeReadingRecords();

    // The logger thread: opens the files, primes, then writes a cycle every second until `stop`.
    // 0 after a stop, -1 when a file could not be created.
    int CmdLineLoggerThreadProc(std::stop_token stop);

    // Creates the files, each only where nothing is yet: when a name is taken (another run in the
    // same second, the same -logfile, anything planted there), the next free set of names is taken
    // and a line says so. False (after printing which file and why, with nothing left behind)
    // when one cannot be created.
    bool CreateLogFiles();
    // Creates the files unless CreateLogFiles has, then writes the information block and header
    // into each (once); false when a file cannot be created.
    bool OpenLogFiles();
    // For each socket twice: both samplings, then 200 ms. False when stopped.
    bool Prime(std::stop_token stop);
    // One cycle's rows of every socket (and the graphics row), then a flush.
    void WriteLogCycle();

    void SampleCpuReadings(unsigned socket);
    void SampleMemReadings(unsigned socket);
    void WriteCpuLogRows(unsigned socket);
    void WriteMemLogRows(unsigned socket);
    void WriteGfxLogRow();
    void CloseLogFiles();

    bool LogFilesOpen() const { return m_logFilesOpen; }
    // True once a log file could not be made or written: part of the log is lost.
    bool WriteFailed() const { return m_writeFailed; }
    int SampleCounter() const { return m_logSampleCounter; }
    const LogFileNames& FileNames() const { return m_names; }

private:
    // The time column of a row group written now.
    std::string TimeColumn() const;
    void Write(platform::TextFile& file, std::string_view text);
    // Gives up a file whose write failed (`ok` false), with its message.
    void Check(platform::TextFile& file, bool ok);
    // The mean temperature of the socket's present DIMMs, in whole degrees; 0 without any.
    unsigned MeanDimmTemperature(unsigned socket);

    System& m_system;
    const CCmdLineSettings& m_settings;
    std::function<void(std::string_view)> m_print;
    std::function<void(std::string_view)> m_printError;
    std::atomic<bool> m_writeFailed{false};
    bool m_graphics = false;
    LogFileNames m_names;
    platform::TextFile m_cpuLog;
    platform::TextFile m_memLog;
    platform::TextFile m_gfxLog;
    std::vector<std::unique_ptr<SocketReadings>> m_readings;
    GraphicsReadings m_gfxReadings;  // kept between rows: its energy cell holds the previous sample
    std::atomic<bool> m_logFilesOpen{false};
    bool m_headsWritten = false;
    std::atomic<int> m_logSampleCounter{0};
};
