/*
 * Writes the console run's CSV logs: a processor file, a memory file and, when socket 0 has
 * graphics and a graphics sampler exists, a graphics file. Each file is created only where no file
 * of that name exists yet, then headed by the processor information block and a column header. The
 * logger thread calls CmdLineLoggerThreadProc, which opens the files, primes every socket's
 * records with two samplings 200 ms apart, then writes one cycle of rows per second until stopped.
 * AllocReadingRecords must fill m_readings first, since each sampling and row writer skips a
 * socket without a record. Every write goes through Write and Check, which give up one failing
 * file, set m_writeFailed and let the run go on.
 */
#include "CsvLogger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/CpuInfoBlock.h"
#include "engine/MachineCadence.h"
#include "engine/StopWait.h"
#include "hw/System.h"
#include "platform/Platform.h"
#include "platform/Format.h"

namespace {

using std::chrono::milliseconds;

// Pause after each priming sampling. With two passes, each socket adds at least 400 ms before the
// first row.
constexpr milliseconds kPrimePause{200};
// Interval between cycles, handed to MachineCadence.
constexpr milliseconds kCyclePause{1000};
constexpr int kPrimePasses = 2;
// Divisor from hertz to the MHz columns: 3'400'000'000 Hz logs as 3400.000.
constexpr double kMHz = 1'000'000.0;

constexpr const char* kCpuHeader =
    "Time,CPU,Core,Thread,CorFreq (MHz),UncFreq (MHz),Util (%),IPC,%C3,%c6,%PC3,%PC6,Temp (C),DTS,Volt (V),"
    "CorPower (W),UncPower (W),PkgPower (W),T-Stat,T-Log,T-Margin\n";
// Memory rows leave MC, Channel and Slot blank where the row does not describe them, as in the
// socket summary row.
constexpr const char* kMemHeader = "Time,MEM,MC,Channel,Slot,Temp (C),Power (W)\n";
// Written only when the logger has graphics, since the gfx file is never opened otherwise.
constexpr const char* kGfxHeader = "Time,Freq (MHz),Temp (C),Volt (V),Power (W)\n";

// Utilisation from 99 up reads as full.
double LoggedUtilisation(double percent)
{
    // For example, 99.4 logs as 100.0 while 98.9 passes unchanged.
    return percent >= 99.0 ? 100.0 : percent;
}

double LoggedIpc(double ipc)
{
    // IPC above 5 logs as 5.0, and lower values pass as they are.
    return std::min(ipc, 5.0);
}

// Residencies can come out slightly negative or above 100 from counter skew.
double LoggedPercent(double percent)
{
    // For example, -0.3 logs as 0.3 and 101.2 logs as 100.
    return std::min(std::fabs(percent), 100.0);
}

// localtime_r writes into this local struct rather than the shared static one that std::localtime
// returns.
std::tm LocalTime(std::time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

const ThreadReadings* Entry(const CPUReadings& r, unsigned n)
{
    // Null for an index past the readings, and FormatCpuThreadRow turns that into an empty row.
    return n < r.threads.size() ? r.threads[n].get() : nullptr;
}

}  // namespace

// The end point is read once from the clock, and each step sleeps for 10 ms or the time left,
// whichever is less, so an oversleep in one step shortens the steps after it. A negative duration
// counts as zero: the loop never runs and only the stop state decides the result.
bool PauseMeasured(std::stop_token stop, milliseconds duration)
{
    constexpr milliseconds kStep{10};
    constexpr uint64_t kTicksPerMs = 10'000;  // the clock counts 100 ns
    auto& clock = *platform::Current().clock;
    // 200 ms gives end = start + 2'000'000 ticks.
    const uint64_t end = clock.SystemTimeAsFileTime() + static_cast<uint64_t>(std::max<int64_t>(duration.count(), 0)) * kTicksPerMs;
    for (uint64_t now = clock.SystemTimeAsFileTime(); now < end; now = clock.SystemTimeAsFileTime()) {
        // Rounds up: 15'001 ticks left gives (15'001 + 9'999) / 10'000 = 2 ms, so a step never
        // asks for 0 ms while time remains.
        const auto left = milliseconds(static_cast<int64_t>((end - now + kTicksPerMs - 1) / kTicksPerMs));
        if (!PauseOnMachineClock(stop, std::min(left, kStep)))
            return false;
    }
    // A stop that arrives just as the time runs out still yields false.
    return !stop.stop_requested();
}

std::string FormatStartStamp(const std::tm& local)
{
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    return FormatString("%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
}

std::string FormatLogTimestamp(const std::tm& local, int milliseconds, int sampleCounter)
{
    // For example, 7 ms into cycle 12 appends "_007_12".
    return FormatStartStamp(local) + FormatString("_%03d_%d", milliseconds, sampleCounter);
}

LogFileNames MakeLogFileNames(const std::string& folder, const std::string& logFile, const std::string& startStamp,
                              bool graphics, int attempt)
{
    const std::filesystem::path dir(folder);
    // Attempt 0 leaves the names unmarked, and attempt 3 adds "_3".
    const std::string mark = attempt > 0 ? FormatString("_%d", attempt) : std::string();
    // The extension of F starts at its last dot, unless that dot begins the name.
    const std::size_t dot = logFile.rfind('.');
    // "run.csv" splits into stem "run" and extension ".csv", so attempt 1 gives "run_1.csv".
    // ".cfg" and "run" count as having no extension, so the mark goes at the end: ".cfg_1",
    // "run_1".
    const std::size_t stemEnd = dot == std::string::npos || dot == 0 ? logFile.size() : dot;
    const std::string file = logFile.substr(0, stemEnd) + mark + logFile.substr(stemEnd);
    auto name = [&](const char* kind) {
        // Without -logfile the mark follows the stamp, as in "<stamp>_2_cpu_klflog.csv". With it
        // the kind becomes a prefix, as in "cpu_run_2.csv".
        return logFile.empty() ? startStamp + mark + "_" + kind + "_klflog.csv" : std::string(kind) + "_" + file;
    };
    // gfx stays empty without graphics, and CreateLogFiles skips an empty path.
    LogFileNames names{dir / name("cpu"), dir / name("mem"), {}};
    if (graphics)
        names.gfx = dir / name("gfx");
    return names;
}

std::string FormatCpuPackageRow(const std::string& time, unsigned socket, const CPUReadings& r, double uncoreHz,
                                const PackageThermalFlags& thermal)
{
    // The Core and Thread columns stay blank on the package row. T-Stat and T-Log print in hex and
    // T-Margin with three decimals.
    return FormatString("%s,%u,,,%.3f,%.3f,%.1f,%.2f,%.2f,%.2f,%.2f,%.2f,%u,%u,%.3f,%.2f,%.2f,%.2f,0x%X,0x%X,%.3f\n",
                  time.c_str(), socket, r.avgFrequency / kMHz, uncoreHz / kMHz, LoggedUtilisation(r.avgUtilisation),
                  LoggedIpc(r.avgIPC), LoggedPercent(r.avgCoreC3), LoggedPercent(r.avgCoreC6),
                  LoggedPercent(r.packageC3.value), LoggedPercent(r.packageC6.value), r.packageTemperature.value,
                  r.packageDTS.value, r.packageVoltage.value, r.pp0Power.value, r.uncorePower.value,
                  r.packagePower.value, thermal.status, thermal.log, thermal.margin);
}

std::string FormatCpuThreadRow(const std::string& time, unsigned socket, const CPUReadings& r, unsigned n,
                               bool twinlane, double uncoreHz, unsigned packageStatusBit12, unsigned packageLogBit13)
{
    // With twinlane there are two entries per core, so n = 5 is core 2, thread 1. Otherwise each
    // entry is its own core with thread 0.
    const unsigned c = twinlane ? n / 2 : n;
    const unsigned t = twinlane ? n % 2 : 0;
    const ThreadReadings* thread = Entry(r, n);
    // Per-core values come from the entry whose index is the core number c, not from the thread's
    // own entry.
    const ThreadReadings* core = Entry(r, c);
    // An empty string here makes Write add nothing for this processor.
    if (!thread || !core)
        return {};
    // Bit 0 is thermal status, bit 1 prochot, bit 2 critical temperature and bit 3 the package
    // bit. For example, 1, 0, 1 with package bit 1 gives 0b1101 = 0xD.
    const unsigned status = (core->thermalStatus.value & 1u) | (core->prochot.value & 1u) << 1 |
                            (core->criticalTemperature.value & 1u) << 2 | (packageStatusBit12 & 1u) << 3;
    const unsigned log = (core->thermalStatusLog.value & 1u) | (core->prochotLog.value & 1u) << 1 |
                         (core->criticalTemperatureLog.value & 1u) << 2 | (packageLogBit13 & 1u) << 3;
    return FormatString("%s,%u,%u,%u,%.3f,%.3f,%.1f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,,,,%u,%u,%.3f,,,,0x%X,0x%X\n",
                  time.c_str(), socket, c, t, thread->frequency.value / kMHz, uncoreHz / kMHz,
                  LoggedUtilisation(thread->utilisation.value), LoggedIpc(thread->ipc),
                  LoggedPercent(thread->c0Residency.value), LoggedPercent(thread->c1Residency.value),
                  LoggedPercent(core->coreC3Residency.value), LoggedPercent(core->coreC6Residency.value),
                  LoggedPercent(core->coreC7Residency.value), core->coreTemperature.value, core->coreDTS.value,
                  r.packageVoltage.value, status, log);
}

CsvLogger::CsvLogger(System& system, const CCmdLineSettings& settings, std::function<void(std::string_view)> print,
                     std::function<void(std::string_view)> printError)
    : m_system(system), m_settings(settings), m_print(std::move(print)), m_printError(std::move(printError))
{
    // Short-circuiting keeps GetCPUSampler(0) from being called on a system without sockets.
    m_graphics = m_system.GetSocketCount() > 0 && m_system.GetCPUSampler(0)->GetCPU()->HasGraphics() &&
                 m_system.GetGFXSampler() != nullptr;
}

CsvLogger::~CsvLogger()
{
    // Closing through CloseLogFiles means a failed last close is still reported.
    CloseLogFiles();
}

void CsvLogger::AllocReadingRecords()
{
    // Clearing first lets a second call start over instead of appending a second set of records.
    FreeReadingRecords();
    const unsigned sockets = m_system.GetSocketCount();
    for (unsigned s = 0; s < sockets; ++s) {
        m_readings.push_back(MakeSocketReadings(m_system, s));
        // Each record gets its first CPU sampling as soon as it is made. Memory samplings follow
        // in a second loop, after every socket's CPU sampling.
        SampleCpuReadings(s);
    }
    for (unsigned s = 0; s < sockets; ++s)
        SampleMemReadings(s);
}

void CsvLogger::FreeReadingRecords()
{
    m_readings.clear();
}

void CsvLogger::SampleCpuReadings(unsigned socket)
{
    if (socket < m_readings.size())
        SampleSocketProcessor(m_system, socket, *m_readings[socket]);
}

void CsvLogger::SampleMemReadings(unsigned socket)
{
    if (socket < m_readings.size())
        SampleSocketMemory(m_system, socket, *m_readings[socket]);
}

int CsvLogger::CmdLineLoggerThreadProc(std::stop_token stop)
{
    // -1 only when the files cannot be created. A stop during priming returns 0 with no rows
    // written.
    if (!OpenLogFiles())
        return -1;
    if (!Prime(stop))
        return 0;
    // Row k is due k cycles after the first, however long each cycle took.
    MachineCadence cycles(kCyclePause);
    // The do-while writes the first cycle right after priming, before the first wait.
    do
        WriteLogCycle();
    while (cycles.WaitNext(stop));
    return 0;
}

bool CsvLogger::CreateLogFiles()
{
    // Enough for every run that may start in one second; beyond it something else fills the folder.
    constexpr int kLastAttempt = 999;
    // Cleared first, so a failed call leaves LogFilesOpen false even after an earlier success.
    m_logFilesOpen = false;
    const std::string stamp = FormatStartStamp(LocalTime(std::time(nullptr)));
    std::filesystem::path taken;
    // All names of a set share one stamp and one attempt, and the whole set moves to the next
    // attempt when any one name is taken. So the cpu, mem and gfx files of a run always carry the
    // same mark.
    for (int attempt = 0; attempt <= kLastAttempt; ++attempt) {
        m_names = MakeLogFileNames(m_settings.m_szLogPath, m_settings.m_szLogFile, stamp, m_graphics, attempt);
        const std::pair<platform::TextFile*, const std::filesystem::path*> files[] = {
            {&m_cpuLog, &m_names.cpu}, {&m_memLog, &m_names.mem}, {&m_gfxLog, &m_names.gfx}};
        const std::filesystem::path* failed = nullptr;
        std::error_code error;
        for (const auto& [file, path] : files) {
            // CreateNew fails on an existing file, which is how a taken name shows up as
            // file_exists. The empty gfx path is skipped.
            if (!path->empty() && !file->Open(*path, platform::TextFile::Mode::CreateNew)) {
                failed = path;
                error = file->Error();
                break;
            }
        }
        if (!failed) {
            m_logFilesOpen = true;
            // taken is set only after a file_exists failure, so this line appears only when an
            // earlier attempt hit an existing name.
            if (!taken.empty()) {
                std::string names = m_names.cpu.string() + ", " + m_names.mem.string();
                if (!m_names.gfx.empty())
                    names += ", " + m_names.gfx.string();
                m_print(FormatString("Log file %s already exists; this run logs to %s.\n", taken.c_str(),
                                     names.c_str()));
            }
            return true;
        }
        // What this attempt made is ours and still empty: a refused run leaves nothing behind.
        for (const auto& [file, path] : files) {
            // Only files this attempt opened are open here. The existing file that refused
            // creation was never opened, so it is never removed.
            if (file->IsOpen()) {
                file->Close();
                std::error_code ignored;
                std::filesystem::remove(*path, ignored);
            }
        }
        // Any error other than an existing file ends the search at once, and at attempt 999 even a
        // taken name ends it.
        const bool nameTaken = error == std::errc::file_exists;
        if (nameTaken && taken.empty())
            taken = *failed;
        if (!nameTaken || attempt == kLastAttempt) {
            m_print(FormatString("Error creating log file: %s\n", failed->c_str()));
            // WriteFailed then reports the loss. The short line goes to print, and the line with
            // the system's reason goes to printError when one was given.
            m_writeFailed = true;
            if (m_printError)
                m_printError(FormatString("Error creating log file: %s: %s\n", failed->c_str(), error.message().c_str()));
            return false;
        }
    }
    return false;
}

bool CsvLogger::OpenLogFiles()
{
    // Files made by an earlier CreateLogFiles are reused, not created again.
    if (!m_logFilesOpen && !CreateLogFiles())
        return false;
    if (m_headsWritten)
        return true;
    // Set before writing, so a failed header write is not retried on a later call; Check has
    // already closed that file.
    m_headsWritten = true;
    const std::pair<platform::TextFile*, const char*> headers[] = {
        {&m_cpuLog, kCpuHeader}, {&m_memLog, kMemHeader}, {&m_gfxLog, kGfxHeader}};
    for (const auto& [file, header] : headers) {
        // Skips the gfx file without graphics, and any file already given up.
        if (!file->IsOpen())
            continue;
        // Check closes a file on its first failure, so the header and flush after it do nothing
        // for that file.
        Check(*file, WriteCpuInfoBlock(*file));
        Write(*file, header);
        Check(*file, file->Flush());
    }
    return true;
}

bool CsvLogger::Prime(std::stop_token stop)
{
    // Sockets are primed one after another, with socket 0's two passes finishing before socket 1
    // starts. N sockets therefore take at least N × 400 ms.
    for (unsigned s = 0; s < m_readings.size(); ++s) {
        for (int pass = 0; pass < kPrimePasses; ++pass) {
            SampleCpuReadings(s);
            SampleMemReadings(s);
            if (!PauseMeasured(stop, kPrimePause))
                return false;
        }
    }
    return true;
}

void CsvLogger::WriteLogCycle()
{
    // Incremented before the rows, so the first cycle's time columns end in "_1".
    ++m_logSampleCounter;
    for (unsigned s = 0; s < m_readings.size(); ++s) {
        // Each socket's CPU and memory rows are written together, and each writer samples its own
        // readings just before formatting.
        WriteCpuLogRows(s);
        WriteMemLogRows(s);
    }
    if (m_graphics)
        WriteGfxLogRow();
    // Rows reach the disk every cycle, so a run that is cut short keeps what it logged.
    for (platform::TextFile* file : {&m_cpuLog, &m_memLog, &m_gfxLog})
        if (file->IsOpen())
            Check(*file, file->Flush());
}

void CsvLogger::Write(platform::TextFile& file, std::string_view text)
{
    // A closed file, whether never opened or given up, silently drops the text.
    if (file.IsOpen())
        Check(file, file.WriteString(text));
}

void CsvLogger::Check(platform::TextFile& file, bool ok)
{
    // Returns for success and for a file already closed, which limits the report to one per file.
    if (ok || !file.IsOpen())
        return;
    // Finds the path by the file's address, and anything other than the cpu or mem file is taken
    // as gfx.
    const std::filesystem::path& path = &file == &m_cpuLog ? m_names.cpu : &file == &m_memLog ? m_names.mem : m_names.gfx;
    // The message is taken before the file is closed.
    const std::string reason = file.Error().message();
    // Once per file: the file is given up, the run goes on.
    m_writeFailed = true;
    file.Close();
    if (m_printError)
        m_printError(FormatString("Error writing log file: %s: %s\n", path.c_str(), reason.c_str()));
}

std::string CsvLogger::TimeColumn() const
{
    const auto now = std::chrono::system_clock::now();
    // Epoch milliseconds modulo 1000: 12'345'678 ms gives 678. Both parts come from the same now,
    // so seconds and milliseconds agree.
    const auto ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return FormatLogTimestamp(LocalTime(std::chrono::system_clock::to_time_t(now)), static_cast<int>(ms),
                              m_logSampleCounter);
}

void CsvLogger::WriteCpuLogRows(unsigned socket)
{
    if (socket >= m_readings.size())
        return;
    // Taken before sampling, so the column marks when this socket's sampling began.
    const std::string time = TimeColumn();
    SampleCpuReadings(socket);
    const SocketReadings& readings = *m_readings[socket];
    const CPUReadings& r = readings.cpu;
    Write(m_cpuLog, FormatCpuPackageRow(time, socket, r, readings.uncoreFrequency, readings.thermal));
    // Only log level 2 adds one row per logical processor; every other level writes just the
    // package row.
    if (m_settings.m_nLogLevel != 2)
        return;
    // twinlane decides how FormatCpuThreadRow splits n into core and thread.
    const bool twinlane = m_system.GetCPUSampler(socket)->GetCPU()->m_twinlane;
    for (unsigned n = 0; n < r.threads.size(); ++n)
        Write(m_cpuLog, FormatCpuThreadRow(time, socket, r, n, twinlane, readings.uncoreFrequency,
                                                readings.thermal.statusBit12, readings.thermal.logBit13));
}

namespace {

// The temperature of a DIMM the model lists as present; none outside the model's tables.
const IntReading* PresentDimm(MEMSampler& sampler, int mc, int channel, int slot)
{
    // Every index is checked against the sampler's counts before a present flag or temperature is
    // asked for, including indices mapped through the MXB row and column tables.
    if (mc < 0 || mc >= sampler.GetMCCount() || channel < 0 || channel >= sampler.GetChannelCount() || slot < 0 ||
        slot >= sampler.GetSlotCount() || !sampler.IsMCPresent(mc) || !sampler.IsDIMMPresent(mc, channel, slot))
        return nullptr;
    return sampler.GetDIMMTemperature(mc, channel, slot);
}

// Calls visit(row, column, slot, temperature) for each DIMM reached through the buffer grid.
template <typename Visit>
void ForEachMxbDimm(MEMSampler& sampler, Visit visit)
{
    // Rows not present are skipped. Within a row the order is slot, then column, and the level-2
    // memory rows come out in this order.
    for (int row = 0; row < sampler.GetMXBRowCount(); ++row) {
        if (!sampler.IsMXBRowPresent(row))
            continue;
        for (int slot = 0; slot < sampler.GetSlotCount(); ++slot)
            for (int column = 0; column < sampler.GetMXBColumnCount(); ++column)
                if (const IntReading* t = PresentDimm(sampler, sampler.GetMXBRowMC(row),
                                                      sampler.GetMXBColumnChannel(row, column), slot))
                    visit(row, column, slot, t->value);
    }
}

// Calls visit(mc, channel, slot, temperature) for each DIMM of a present controller.
template <typename Visit>
void ForEachDimm(MEMSampler& sampler, Visit visit)
{
    for (int mc = 0; mc < sampler.GetMCCount(); ++mc)
        for (int channel = 0; channel < sampler.GetChannelCount(); ++channel)
            for (int slot = 0; slot < sampler.GetSlotCount(); ++slot)
                if (const IntReading* t = PresentDimm(sampler, mc, channel, slot))
                    visit(mc, channel, slot, t->value);
}

}  // namespace

unsigned CsvLogger::MeanDimmTemperature(unsigned socket)
{
    MEMSampler& sampler = *m_system.GetMEMSampler(socket);
    unsigned sum = 0;
    unsigned count = 0;
    // Only the temperature counts; the position arguments are ignored.
    auto add = [&](int, int, int, uint32_t temperature) {
        sum += temperature;
        ++count;
    };
    if (sampler.IsMXBPlatform())
        ForEachMxbDimm(sampler, add);
    else
        ForEachDimm(sampler, add);
    // The integer mean truncates: 40, 41 and 43 give 124 / 3 = 41. No present DIMMs gives 0 rather
    // than a division by zero.
    return count == 0 ? 0 : sum / count;
}

void CsvLogger::WriteMemLogRows(unsigned socket)
{
    if (socket >= m_readings.size())
        return;
    const std::string time = TimeColumn();
    SampleMemReadings(socket);
    MEMSampler& sampler = *m_system.GetMEMSampler(socket);
    const char* t = time.c_str();
    Write(m_memLog, 
        FormatString("%s,%u,,,,%u,%.1f\n", t, socket, MeanDimmTemperature(socket), m_readings[socket]->mem.dramPower.value));
    if (m_settings.m_nLogLevel != 2)
        return;
    // MXB platforms log by buffer row. Each present row with at least one column gets a line with
    // column 0's temperature, then each DIMM gets a line with its row, mapped channel and slot.
    if (sampler.IsMXBPlatform()) {
        for (int row = 0; row < sampler.GetMXBRowCount(); ++row)
            if (sampler.IsMXBRowPresent(row) && sampler.GetMXBColumnCount() > 0)
                Write(m_memLog, 
                    FormatString("%s,%u,%d,,,%u\n", t, socket, row, sampler.GetMXBTemperature(row, 0)->value));
        ForEachMxbDimm(sampler, [&](int row, int column, int slot, uint32_t temperature) {
            Write(m_memLog, FormatString("%s,%u,%d,%d,%d,%u\n", t, socket, row, sampler.GetMXBColumnChannel(row, column),
                                        slot, temperature));
        });
        return;
    }
    // Channels are numbered across the socket's controllers, so each controller's are distinct.
    const int channelsPerController = sampler.GetChannelCount();
    ForEachDimm(sampler, [&](int mc, int channel, int slot, uint32_t temperature) {
        Write(m_memLog, 
            FormatString("%s,%u,,%d,%d,%u\n", t, socket, channel + mc * channelsPerController, slot, temperature));
    });
}

void CsvLogger::WriteGfxLogRow()
{
    const std::string time = TimeColumn();
    GraphicsReadings& g = m_gfxReadings;
    // A failed graphics sampling skips this cycle's row.
    if (!SampleGraphics(m_system, g))
        return;
    Write(m_gfxLog, FormatString("%s,%.0f,%u,%.3f,%.2f\n", time.c_str(), g.frequencyMHz, g.temperature, g.voltage, g.power));
}

void CsvLogger::CloseLogFiles()
{
    // A failed close is reported through Check, just like a failed write.
    for (platform::TextFile* file : {&m_cpuLog, &m_memLog, &m_gfxLog})
        if (file->IsOpen())
            Check(*file, file->Close());
}
