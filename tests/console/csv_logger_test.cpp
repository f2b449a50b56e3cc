/*
 * Tests the CSV logger in two layers: the pure helpers that build time stamps, log file names and
 * CPU package or thread rows, and the logger itself, run on a simulated machine. The fixture's Log
 * drives the order of calls the logger needs: allocate reading records, open the files, prime,
 * write cycles with the clock moved one second before each, then close. ReadLog turns a written
 * file back into its information block, its header and its comma-split rows, so tests can count
 * rows and check columns. Further cases cover taken names, unusable folders, the logger thread
 * ended by a stop token, and the timing of rows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/CsvLogger.h"
#include "support/StartedSystemFixture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// One simulated second. Log moves the machine clock by this much before each cycle, so each cycle
// covers one second of machine time.
constexpr uint64_t kSecondUs = 1'000'000;
// The CPU header has 21 columns, the same count a package row must split into.
const std::string kCpuHeader =
    "Time,CPU,Core,Thread,CorFreq (MHz),UncFreq (MHz),Util (%),IPC,%C3,%c6,%PC3,%PC6,Temp (C),DTS,Volt (V),"
    "CorPower (W),UncPower (W),PkgPower (W),T-Stat,T-Log,T-Margin";
// Seven columns, the size of a socket row in the memory log; DIMM rows have six, which is how the
// level-two test tells the two kinds apart.
const std::string kMemHeader = "Time,MEM,MC,Channel,Slot,Temp (C),Power (W)";
const std::string kGfxHeader = "Time,Freq (MHz),Temp (C),Volt (V),Power (W)";

// Splits on every comma and keeps empty fields, so a row's blank columns still count. An empty
// line yields no fields at all.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    // getline stops without giving the empty field after a final comma, so it is added here. For
    // example "a,,b," gives "a", "" and "b" from the loop, then a fourth, empty field.
    if (!line.empty() && line.back() == ',')
        fields.emplace_back();
    return fields;
}

// A log as written: the information block, the header line and the rows, every line ended by CR LF.
struct CsvLog {
    std::vector<std::string> block;
    std::string header;
    std::vector<std::vector<std::string>> rows;
};

// Reads the whole file as bytes in binary mode, so CR characters reach the split unchanged. Lines
// before the first one that starts with "Time," form the block, that line is the header, and every
// later line is a row. A last line without CR LF fails the test and ends the read.
CsvLog ReadLog(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    CsvLog log;
    bool inBlock = true;
    for (size_t from = 0; from < bytes.size();) {
        const size_t end = bytes.find("\r\n", from);
        EXPECT_NE(end, std::string::npos) << path << ": a line without CR LF";
        if (end == std::string::npos)
            break;
        const std::string line = bytes.substr(from, end - from);
        // A bare LF inside a CR LF line would mean mixed line endings, which the test rejects.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        // Skips the two bytes of CR LF.
        from = end + 2;
        if (inBlock && line.starts_with("Time,")) {
            log.header = line;
            inBlock = false;
        } else if (inBlock) {
            log.block.push_back(line);
        } else {
            log.rows.push_back(Fields(line));
        }
    }
    return log;
}

// Builds the broken-down time directly: the year counts from 1900 and the month from 0, every
// other field is zero, and nothing normalises the result.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(CsvLogNames, StampsAndFileNames)
{
    const std::tm t = LocalTime(2018, 7, 24, 15, 30, 12);
    EXPECT_EQ(FormatStartStamp(t), "20180724_153012");
    // The third number is padded to three digits (45 becomes "045"); the last is written as is, so
    // 1234 stays four digits.
    EXPECT_EQ(FormatLogTimestamp(t, 45, 1), "20180724_153012_045_1");
    EXPECT_EQ(FormatLogTimestamp(LocalTime(2019, 1, 2, 3, 4, 5), 999, 1234), "20190102_030405_999_1234");

    struct Case {
        std::string logFile;
        bool graphics;
        LogFileNames names;
        int attempt = 0;
    };
    // With no log file name, the start stamp plus the kind plus "_klflog.csv" is used; a given
    // name gets the kind as a prefix; the graphics name stays empty without graphics. An attempt
    // above zero adds "_N", and only the last dot counts as the extension, so "run.1.csv" becomes
    // "run.1_1.csv" and ".run" gets the mark at its end.
    const std::vector<Case> cases = {
        {"", false, {"/logs/20180724_153012_cpu_klflog.csv", "/logs/20180724_153012_mem_klflog.csv", ""}},
        {"", true,
         {"/logs/20180724_153012_cpu_klflog.csv", "/logs/20180724_153012_mem_klflog.csv",
          "/logs/20180724_153012_gfx_klflog.csv"}},
        {"run1.csv", true, {"/logs/cpu_run1.csv", "/logs/mem_run1.csv", "/logs/gfx_run1.csv"}},
        {"run1", false, {"/logs/cpu_run1", "/logs/mem_run1", ""}},
        // Later attempts, when a name is taken: the mark goes after the stamp or before the extension.
        {"", true,
         {"/logs/20180724_153012_2_cpu_klflog.csv", "/logs/20180724_153012_2_mem_klflog.csv",
          "/logs/20180724_153012_2_gfx_klflog.csv"},
         2},
        {"run1.csv", false, {"/logs/cpu_run1_1.csv", "/logs/mem_run1_1.csv", ""}, 1},
        {"run.1.csv", false, {"/logs/cpu_run.1_1.csv", "/logs/mem_run.1_1.csv", ""}, 1},
        {"run1", false, {"/logs/cpu_run1_12", "/logs/mem_run1_12", ""}, 12},
        {".run", false, {"/logs/cpu_.run_1", "/logs/mem_.run_1", ""}, 1},
    };
    for (const auto& c : cases) {
        const LogFileNames names = MakeLogFileNames("/logs", c.logFile, FormatStartStamp(t), c.graphics, c.attempt);
        EXPECT_EQ(names.cpu, c.names.cpu) << c.logFile;
        EXPECT_EQ(names.mem, c.names.mem) << c.logFile;
        EXPECT_EQ(names.gfx, c.names.gfx) << c.logFile;
    }
}

TEST(CsvLogRows, PackageRowClampsItsPercentagesAndKeepsTheColumnOrder)
{
    CPUReadings r;
    r.avgFrequency = 2.5e9;
    r.avgUtilisation = 99.2;
    r.avgIPC = 7.3;
    r.avgCoreC3 = -1.5;
    r.avgCoreC6 = 104;
    r.packageC3.value = 12.25;
    r.packageC6.value = -0.5;
    r.packageTemperature.value = 70;
    r.packageDTS.value = 20;
    r.packageVoltage.value = 0.8125;
    r.pp0Power.value = 1.5;
    r.uncorePower.value = 2.25;
    r.packagePower.value = 150.5;
    // The expected row shows the conversions: 2.5e9 Hz becomes 2500.000 MHz, utilisation 99.2 is
    // written as 100.0 and IPC 7.3 as 5.00, C3 -1.5 as 1.50, C6 104 as 100.00, package C6 -0.5 as
    // 0.50, voltage 0.8125 with three decimals as 0.812, and the last argument fills the final
    // three columns.
    const std::string row = FormatCpuPackageRow("T", 1, r, 1.8e9, {0x5, 0xA, 19.5});
    EXPECT_EQ(row, "T,1,,,2500.000,1800.000,100.0,5.00,1.50,100.00,12.25,0.50,70,20,0.812,1.50,2.25,150.50,0x5,0xA,19.500\n");
    // The trailing newline is dropped before splitting, so the count is 21 and matches the CPU
    // header.
    EXPECT_EQ(Fields(row.substr(0, row.size() - 1)).size(), 21u);

    r.avgUtilisation = 98.9;
    r.avgIPC = 4.99;
    // Values just under the thresholds above pass through unchanged: 98.9 and 4.99 appear as
    // given.
    EXPECT_NE(FormatCpuPackageRow("T", 0, r, 0, {}).find(",98.9,4.99,"), std::string::npos);
}

TEST(CsvLogRows, ThreadRowTakesCoreValuesFromItsCoresEntry)
{
    CPUReadings r;
    r.AddThreads(4);
    r.packageVoltage.value = 0.75;
    // The threads vector is indexed by logical processor, so entry 3 is the thread whose row is
    // formatted below.
    ThreadReadings& thread = *r.threads[3];
    thread.frequency.value = 3.0e9;
    thread.utilisation.value = 42.5;
    thread.ipc = 1.25;
    thread.c0Residency.value = 42.5;
    thread.c1Residency.value = -3;
    ThreadReadings& core = *r.threads[1];  // core 1 of a two-thread part
    core.coreC3Residency.value = 150;
    core.coreC6Residency.value = 0.5;
    core.coreTemperature.value = 60;
    core.coreDTS.value = 40;
    core.thermalStatus.value = 1;
    core.criticalTemperature.value = 1;
    core.prochotLog.value = 1;
    // With two threads per core, processor 3 is reported as core 1, thread 1. Its own entry gives
    // the frequency, utilisation, IPC and C0 and C1 columns, while the core columns come from
    // entry 1: C3 150 is written as 100.00, C6 as 0.50, temperature 60 and DTS 40.
    const std::string row = FormatCpuThreadRow("T", 0, r, 3, true, 1.2e9, 1, 0);
    // Three groups of columns stay empty, the voltage column carries the package voltage (0.750),
    // and C1 -3 is written as 3.00. A thread row has 24 fields.
    EXPECT_EQ(row, "T,0,1,1,3000.000,1200.000,42.5,1.25,42.50,3.00,100.00,0.50,0.00,,,,60,40,0.750,,,,0xD,0x2\n");
    EXPECT_EQ(Fields(row.substr(0, row.size() - 1)).size(), 24u);

    // One thread per core: the core is the processor itself, the thread number 0.
    thread.coreTemperature.value = 55;
    // The core temperature now comes from entry 3 itself (55) because the core is the processor,
    // and the thread column reads 0.
    EXPECT_TRUE(FormatCpuThreadRow("T", 0, r, 3, false, 1.2e9, 0, 1).starts_with("T,0,3,0,"));
    EXPECT_NE(FormatCpuThreadRow("T", 0, r, 3, false, 1.2e9, 0, 1).find(",,,,55,0,0.750,,,,0x0,0x8\n"),
              std::string::npos);
}

// The logger on a simulated machine whose clock moves only when told.
class CsvLoggerTest : public StartedSystemFixture {
protected:
    // A fresh folder for each test, so counting its entries counts only this run's logs.
    TempFolder folder{"klflog"};
    CCmdLineSettings settings;
    std::string printed;

    // Settings get their defaults from the started system's socket count before the path and level
    // are set, so the defaults cannot overwrite them.
    void Start(const std::string& profile, int level)
    {
        StartSystem(profile);
        settings.SetDefaults(static_cast<int>(TheSystem().GetSocketCount()));
        settings.m_szLogPath = folder.Path().string();
        settings.m_nLogLevel = level;
    }
    std::unique_ptr<CsvLogger> MakeLogger()
    {
        // Everything the logger prints is collected in printed, and tests compare those messages
        // exactly.
        return std::make_unique<CsvLogger>(TheSystem(), settings, [this](std::string_view text) { printed += text; });
    }
    // Opens, primes and writes `cycles` cycles one simulated second apart, then closes.
    void Log(CsvLogger& logger, int cycles)
    {
        logger.AllocReadingRecords();
        ASSERT_TRUE(logger.OpenLogFiles()) << printed;
        // Priming takes the first readings before any cycle, so the first written row already
        // covers a full second.
        ASSERT_TRUE(logger.Prime({}));
        for (int i = 0; i < cycles; ++i) {
            // The clock moves before each cycle, so every cycle reads over exactly one simulated
            // second.
            machine->AdvanceMicroseconds(kSecondUs);
            logger.WriteLogCycle();
        }
        logger.CloseLogFiles();
    }
};

TEST_F(CsvLoggerTest, LevelOneWritesOneRowPerSocketAndCycleUnderTheBlockAndHeader)
{
    Start("server", 1);
    auto logger = MakeLogger();
    // Three cycles on two sockets give six rows in each log, ordered by cycle and then by socket.
    Log(*logger, 3);
    const LogFileNames& names = logger->FileNames();
    EXPECT_EQ(names.cpu.parent_path(), folder.Path());
    EXPECT_TRUE(std::regex_match(names.cpu.filename().string(), std::regex(R"(\d{8}_\d{6}_cpu_klflog\.csv)")));
    EXPECT_TRUE(names.gfx.empty());
    // The server profile has no graphics, so only the CPU and memory logs exist.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);

    const CsvLog cpu = ReadLog(names.cpu);
    const CsvLog mem = ReadLog(names.mem);
    for (const CsvLog* log : {&cpu, &mem}) {
        ASSERT_FALSE(log->block.empty());
        EXPECT_EQ(log->block.front(), "Quorl\u00AE Kalefor for DVK-ZHM v1.8");
        EXPECT_EQ(log->block[1], "##### CPU 0: #####");
        // A blank line ends the block before the header.
        EXPECT_EQ(log->block.back(), "");
        ASSERT_EQ(log->rows.size(), 6u);
        for (size_t i = 0; i < log->rows.size(); ++i) {
            const auto& row = log->rows[i];
            EXPECT_EQ(row.size(), log == &cpu ? 21u : 7u);
            EXPECT_TRUE(std::regex_match(row[0], std::regex(R"(\d{8}_\d{6}_\d{3}_\d+)"))) << row[0];
            // Rows come in socket pairs, so row i belongs to cycle i / 2 + 1. For example, row 3
            // is the second cycle's socket 1 and its stamp ends with "_2".
            EXPECT_TRUE(row[0].ends_with("_" + std::to_string(i / 2 + 1))) << row[0];
            EXPECT_EQ(row[1], std::to_string(i % 2));
        }
    }
    EXPECT_EQ(cpu.header, kCpuHeader);
    EXPECT_EQ(mem.header, kMemHeader);
    // An idle simulated server after the priming: a real package power and uncore frequency.
    EXPECT_GT(std::stod(cpu.rows[0][17]), 10.0);
    EXPECT_GT(std::stod(cpu.rows[0][5]), 0.0);
}

TEST_F(CsvLoggerTest, LevelTwoAddsEveryThreadAndEveryDimmWithDistinctChannelNumbers)
{
    Start("server", 2);
    auto logger = MakeLogger();
    Log(*logger, 2);
    const CsvLog cpu = ReadLog(logger->FileNames().cpu);
    // Each socket writes one package row and 56 thread rows per cycle (28 cores with two threads
    // each), so two cycles on two sockets give 2 × 2 × 57 rows.
    ASSERT_EQ(cpu.rows.size(), 2u * 2u * 57u);
    for (size_t i = 0; i < cpu.rows.size(); ++i) {
        const auto& row = cpu.rows[i];
        // n is the row's place within its socket's block of 57; i / 57 counts blocks, which
        // alternate between socket 0 and socket 1.
        const size_t n = i % 57;  // 0: the package row
        EXPECT_EQ(row[1], std::to_string(i / 57 % 2));
        if (n == 0) {
            EXPECT_EQ(row.size(), 21u);
            EXPECT_EQ(row[2], "");
            continue;
        }
        ASSERT_EQ(row.size(), 24u);
        // Thread rows follow in core order, two per core: n = 5 gives core 2, thread 0, and n = 6
        // gives core 2, thread 1.
        EXPECT_EQ(row[2], std::to_string((n - 1) / 2));
        EXPECT_EQ(row[3], std::to_string((n - 1) % 2));
        // i - n is the package row of the same block, and a thread row's column 18 must repeat
        // that row's column 14.
        EXPECT_EQ(row[18], cpu.rows[i - n][14]) << "the package voltage";
    }

    const CsvLog mem = ReadLog(logger->FileNames().mem);
    for (unsigned s = 0; s < 2; ++s) {
        MEMSampler& sampler = *TheSystem().GetMEMSampler(s);
        std::set<std::pair<std::string, std::string>> expected;
        for (int mc = 0; mc < sampler.GetMCCount(); ++mc)
            for (int ch = 0; ch < sampler.GetChannelCount(); ++ch)
                for (int slot = 0; slot < sampler.GetSlotCount(); ++slot)
                    if (sampler.IsMCPresent(mc) && sampler.IsDIMMPresent(mc, ch, slot))
                        expected.insert({std::to_string(ch + mc * sampler.GetChannelCount()), std::to_string(slot)});
        ASSERT_FALSE(expected.empty());
        if (s == 0) {  // DIMMs on both controllers of three channels each
            ASSERT_TRUE(expected.contains({"0", "0"}) && expected.contains({"3", "0"}));
        }

        // The first cycle's socket row, then its DIMM rows.
        size_t at = 0;
        // Finds socket s's first socket row by its socket column and its seven fields; the DIMM
        // rows that follow have six.
        while (at < mem.rows.size() && !(mem.rows[at][1] == std::to_string(s) && mem.rows[at].size() == 7))
            ++at;
        ASSERT_LT(at, mem.rows.size());
        std::set<std::pair<std::string, std::string>> seen;
        unsigned sum = 0;
        size_t k = at + 1;
        // The DIMM rows end where a row of another size, the next socket row, begins.
        for (; k < mem.rows.size() && mem.rows[k].size() == 6; ++k) {
            EXPECT_EQ(mem.rows[k][2], "");
            EXPECT_TRUE(seen.insert({mem.rows[k][3], mem.rows[k][4]}).second) << "channel " << mem.rows[k][3];
            sum += static_cast<unsigned>(std::stoul(mem.rows[k][5]));
        }
        EXPECT_EQ(seen, expected) << "socket " << s;
        // The socket row's temperature is the integer average of its DIMM temperatures. For
        // example, 40 and 41 sum to 81, and 81 / 2 gives "40".
        EXPECT_EQ(mem.rows[at][5], std::to_string(sum / seen.size()));
    }
}

TEST_F(CsvLoggerTest, APartWithGraphicsGetsAGraphicsLog)
{
    Start("desktop-gfx", 1);
    settings.m_szLogFile = "run1.csv";
    auto logger = MakeLogger();
    Log(*logger, 2);
    // A given log file name gives the graphics log the "gfx_" prefix in the log folder.
    EXPECT_EQ(logger->FileNames().gfx, folder.Path() / "gfx_run1.csv");
    const CsvLog gfx = ReadLog(logger->FileNames().gfx);
    EXPECT_EQ(gfx.block.front(), "Quorl\u00AE Kalefor for DVK-ZHM v1.8");
    EXPECT_EQ(gfx.header, kGfxHeader);
    ASSERT_EQ(gfx.rows.size(), 2u);
    for (const auto& row : gfx.rows)
        EXPECT_EQ(row.size(), 5u);
    // This part's memory model lists no DIMM.
    const CsvLog mem = ReadLog(logger->FileNames().mem);
    // One socket and two cycles give two memory rows; with no DIMM, the temperature column reads
    // 0.
    ASSERT_EQ(mem.rows.size(), 2u);
    EXPECT_EQ(mem.rows[0][5], "0");
}

TEST_F(CsvLoggerTest, AFileThatCannotBeCreatedEndsTheLoggerOnly)
{
    Start("server", 1);
    // A subfolder that does not exist, so creating the first log fails.
    settings.m_szLogPath = (folder.Path() / "missing").string();
    auto logger = MakeLogger();
    logger->AllocReadingRecords();
    EXPECT_EQ(logger->CmdLineLoggerThreadProc({}), -1);
    // The default output gets the message with the CPU log's path and no reason.
    EXPECT_EQ(printed, "Error creating log file: " + logger->FileNames().cpu.string() + "\n");
    EXPECT_FALSE(logger->LogFilesOpen());
    // No cycle ran, so the sample counter stays at zero.
    EXPECT_EQ(logger->SampleCounter(), 0);
}

// A name that is taken (an earlier run's log, another run's, a link) is never written: the run takes
// the next free set of names and says so.
TEST_F(CsvLoggerTest, AnExistingLogIsKeptAndTheRunTakesTheNextFreeNames)
{
    Start("server", 1);
    settings.m_szLogFile = "run1.csv";
    const std::string old(100'000, 'x');
    // A 100,000-byte file under the first attempt's memory name; its size after the run shows it
    // was not rewritten.
    std::ofstream(folder.Path() / "mem_run1.csv") << old;
    // A link whose target does not exist takes the second attempt's CPU name. Attempt 0 fails on
    // the memory log, attempt 1 on this link, and attempt 2 succeeds.
    fs::create_symlink(folder.Path() / "elsewhere", folder.Path() / "cpu_run1_1.csv");
    auto logger = MakeLogger();
    Log(*logger, 1);
    EXPECT_EQ(logger->FileNames().cpu, folder.Path() / "cpu_run1_2.csv");
    EXPECT_EQ(logger->FileNames().mem, folder.Path() / "mem_run1_2.csv");
    EXPECT_EQ(printed, "Log file " + (folder.Path() / "mem_run1.csv").string() + " already exists; this run logs to " +
                           (folder.Path() / "cpu_run1_2.csv").string() + ", " +
                           (folder.Path() / "mem_run1_2.csv").string() + ".\n");
    EXPECT_EQ(fs::file_size(folder.Path() / "mem_run1.csv"), old.size());
    // The link's target was never created, so the logger did not write through the link.
    EXPECT_FALSE(fs::exists(folder.Path() / "elsewhere"));
    // The first attempt's CPU log was made before its memory log was found taken: it is gone again.
    EXPECT_FALSE(fs::exists(folder.Path() / "cpu_run1.csv"));
    // The four entries are the old memory log, the link and this run's two logs.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 4);
    const CsvLog cpu = ReadLog(logger->FileNames().cpu);
    EXPECT_EQ(cpu.block.front(), "Quorl\u00AE Kalefor for DVK-ZHM v1.8");
    EXPECT_EQ(cpu.rows.size(), 2u);
}

// Runs that start in the same second with the same folder each keep a log of their own.
TEST_F(CsvLoggerTest, RunsStartedTogetherEachKeepTheirOwnLogs)
{
    Start("server", 1);
    std::vector<std::unique_ptr<CsvLogger>> loggers;
    std::set<fs::path> names;
    for (int i = 0; i < 3; ++i) {
        loggers.push_back(MakeLogger());
        // Logger i writes i + 1 cycles, so each CPU log's row count shows which logger wrote it.
        Log(*loggers.back(), i + 1);
        names.insert(loggers.back()->FileNames().cpu);
        names.insert(loggers.back()->FileNames().mem);
    }
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadLog(loggers[static_cast<size_t>(i)]->FileNames().cpu).rows.size(), 2u * static_cast<size_t>(i + 1));
}

TEST_F(CsvLoggerTest, AMissingFolderIsReportedWithItsReason)
{
    Start("server", 1);
    settings.m_szLogPath = (folder.Path() / "missing").string();
    std::string errors;
    // The second callback receives error text. Unlike the default output, it includes the system's
    // reason after the path.
    CsvLogger logger(TheSystem(), settings, [this](std::string_view text) { printed += text; },
                     [&](std::string_view text) { errors += text; });
    EXPECT_FALSE(logger.CreateLogFiles());
    EXPECT_EQ(errors, "Error creating log file: " + logger.FileNames().cpu.string() + ": No such file or directory\n");
    EXPECT_TRUE(logger.WriteFailed());
    EXPECT_FALSE(logger.LogFilesOpen());
}

TEST_F(CsvLoggerTest, TheLoggerThreadLogsUntilStoppedAndEndsWithZero)
{
    Start("server", 1);
    auto logger = MakeLogger();
    logger->AllocReadingRecords();
    // -2 is a value the thread procedure does not return here, so a thread that never set the
    // result would fail the check below.
    int result = -2;
    std::jthread thread([&](std::stop_token stop) { result = logger->CmdLineLoggerThreadProc(stop); });
    while (logger->SampleCounter() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread.request_stop();
    thread.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logger->LogFilesOpen());
    logger->CloseLogFiles();
    const CsvLog cpu = ReadLog(logger->FileNames().cpu);
    // The thread has ended and the files are closed, so every counted sample is in the file, with
    // two rows per sample.
    EXPECT_EQ(cpu.rows.size(), 2u * static_cast<size_t>(logger->SampleCounter()));
}

TEST_F(CsvLoggerTest, RowsAreDueEverySecondFromTheFirstHoweverLongACycleTakes)
{
    Start("server", 2);
    auto logger = MakeLogger();
    logger->AllocReadingRecords();
    // Every driver request costs 200 us of machine time; note when each cycle begins.
    std::vector<uint64_t> cycleStart;
    // seen is written by the logger thread inside the hook and polled by the test thread, so it is
    // atomic. cycleStart and firstCycleRequests are read only after the join.
    std::atomic<int> seen{0};
    size_t firstCycleRequests = 0;
    // The hook runs on each driver request. The first request made after the sample counter rises
    // marks the machine time at which that cycle began.
    machine->SetRequestHook([&](uint32_t) {
        const int cycle = logger->SampleCounter();
        if (cycle > seen) {
            seen = cycle;
            cycleStart.push_back(machine->NowMicroseconds());
        }
        firstCycleRequests += cycle == 1;
        machine->AdvanceMicroseconds(200);
    });
    std::jthread thread([&](std::stop_token stop) { logger->CmdLineLoggerThreadProc(stop); });
    while (seen < 6)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread.request_stop();
    thread.join();
    // The hook captures the logger and locals by reference, so it is removed before the logger is
    // closed.
    machine->SetRequestHook({});
    logger->CloseLogFiles();
    ASSERT_GE(cycleStart.size(), 6u);
    // At 200 µs per request, cycle 1 must take over 50 ms of machine time, so a schedule that
    // waited a full second after each cycle ended would drift visibly.
    EXPECT_GT(firstCycleRequests * 200, 50'000u) << "a cycle too short to show a drift";
    // The clock sleeps in whole milliseconds: each row within one of its due time, none later.
    for (size_t k = 0; k < cycleStart.size(); ++k)
        EXPECT_NEAR(static_cast<double>(cycleStart[k] - cycleStart[0]), static_cast<double>(k * kSecondUs), 1000.0) << k;
}

}  // namespace
