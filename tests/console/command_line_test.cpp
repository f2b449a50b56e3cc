/*
 * Tests the console command-line parser, the usage text and the argument joiner. The table-driven
 * cases run each line through Parse, which first dirties a settings record, and then compare the
 * return code, the exact printed text and the whole record against defaults that a per-case lambda
 * adjusts. Standalone tests cover the message for each option whose value is missing, the
 * splitter's token count and length limits, the text field limits, the usage text with and without
 * the graphics block, and the joining of argv into one line.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>

#include "console/CommandLine.h"

// Lets gtest print a whole settings record when two records differ: masks and MSR values are
// printed in hex, and a turbo setting that was never given is printed as "unset".
void PrintTo(const CCmdLineSettings& s, std::ostream* os)
{
    *os << "{c=" << s.m_bCmdLineMode << " skt=" << std::hex << s.m_socketMask << " cpucore=" << s.m_cpuCoreMask
        << " memcore=" << s.m_memCoreMask << " pmemcore=" << s.m_pmemCoreMask << std::dec << " t=" << s.m_nRunTime
        << " cp=" << s.m_nCorePower << " mp=" << s.m_nMemPower << " ct=" << s.m_nCpuTest << " mt=" << s.m_nMemTest
        << " pt=" << s.m_nPmemTest << " gt=" << s.m_nGfxTest << " pmem=";
    // Quotes are printed around each path so that leading and trailing blanks show.
    for (const auto& path : s.m_pmemPaths)
        *os << "'" << path << "' ";
    *os << "log='" << s.m_szLogPath << "' logfile='" << s.m_szLogFile << "' loglvl=" << s.m_nLogLevel
        << " b=" << (s.m_bTurbo ? (*s.m_bTurbo ? "1" : "0") : "unset") << " rd=" << s.m_bReadMsr
        << " wr=" << s.m_bWriteMsr << std::hex << " from=" << s.m_msrFrom << " to=" << s.m_msrTo << std::dec
        << " start=" << s.m_nThreadStart << " end=" << s.m_nThreadEnd << " cpu=" << s.m_nMsrCpu << std::hex
        << " data=" << s.m_msrData << std::dec << "}";
}

namespace {

// The first field is the socket count and the second enables the graphics option: without it "-gt
// 1" is an unknown option, and "-help" prints the usage text without the graphics block.
constexpr CommandLineContext kOneSocket{1, false};
constexpr CommandLineContext kTwoSockets{2, false};
constexpr CommandLineContext kGraphics{1, true};

// One table row: the line to parse, its context, the expected return code and the exact expected
// output.
struct ParseCase {
    std::string line;
    CommandLineContext ctx;
    // 0 for a line that was accepted, 1 for every refusal in these tables.
    int result;
    std::string output;
    // Applied to the defaults to give the expected record.
    std::function<void(CCmdLineSettings&)> expect = [](CCmdLineSettings&) {};
};

// Cut to 80 characters so that very long lines still give readable failure messages.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << "'" << c.line.substr(0, 80) << "'"; }

struct ParseResult {
    int result;
    std::string output;
    CCmdLineSettings settings;
};

ParseResult Parse(const std::string& line, const CommandLineContext& ctx = kOneSocket)
{
    ParseResult r;
    // Leftovers of an earlier parse must not survive.
    r.settings.m_nCpuTest = 77;
    r.settings.m_szLogPath = "stale";
    // The expected record comes from SetDefaults, so ParseCommandLine must reset these three
    // fields; a line without -b must leave turbo unset again.
    r.settings.m_bTurbo = true;
    std::ostringstream out;
    r.result = ParseCommandLine(line, r.settings, ctx, out);
    r.output = out.str();
    return r;
}

// Built with the case's socket count, so any default that depends on the number of sockets matches
// the context of the parse.
CCmdLineSettings Defaults(const CommandLineContext& ctx)
{
    CCmdLineSettings s;
    s.SetDefaults(ctx.socketCount);
    return s;
}

std::string Usage(bool hasGraphics)
{
    std::ostringstream out;
    PrintUsage(out, hasGraphics);
    return out.str();
}

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, ResultOutputAndRecord)
{
    const ParseCase& c = GetParam();
    const ParseResult r = Parse(c.line, c.ctx);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.output, c.output);
    // Every field a case does not name must equal its default, so a parser that touches a field it
    // should not fails here.
    CCmdLineSettings expected = Defaults(c.ctx);
    c.expect(expected);
    EXPECT_EQ(r.settings, expected);
}

INSTANTIATE_TEST_SUITE_P(
    TestRuns, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"-c -ct 3 -cp 95 -t 60", kOneSocket, 0, "",
                  [](auto& s) {
                      // Every case whose line contains -c expects this flag, even when the line is
                      // then refused.
                      s.m_bCmdLineMode = true;
                      s.m_nCpuTest = 3;
                      s.m_nCorePower = 95;
                      s.m_nRunTime = 60;
                  }},
        ParseCase{"-c -mt 3 -pt 1 -mp 50", kOneSocket, 0, "",
                  [](auto& s) {
                      s.m_bCmdLineMode = true;
                      s.m_nMemTest = 3;
                      s.m_nPmemTest = 1;
                      s.m_nMemPower = 50;
                  }},
        // A bad power level is stored, reported, and the remaining options are still checked.
        ParseCase{"-c -mp 95", kOneSocket, 1, "Error: Invalid memory power level '-mp 95' specified.\n",
                  [](auto& s) {
                      // The result is 1 and the message is printed, but the refused value still
                      // lands in the record.
                      s.m_bCmdLineMode = true;
                      s.m_nMemPower = 95;
                  }},
        ParseCase{"-c -cp 55 -ct 9", kOneSocket, 1,
                  "Error: Invalid core power level '-cp 55' specified.\n"
                  "Error: Invalid CPU test number '-ct 9' specified.\n",
                  [](auto& s) {
                      // Both messages appear in line order, so a bad value of one option does not
                      // stop the checking of the options after it.
                      s.m_bCmdLineMode = true;
                      s.m_nCorePower = 55;
                      s.m_nCpuTest = 9;
                  }},
        ParseCase{"-c -ct 8", kOneSocket, 1, "Error: Invalid CPU test number '-ct 8' specified.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nCpuTest = 8; }},
        ParseCase{"-c -pt 3", kOneSocket, 1, "Error: Invalid Pmem test number '-pt 3' specified.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nPmemTest = 3; }},
        ParseCase{"-c -mt 4", kOneSocket, 1, "Error: Invalid MEM test number '-mt 4' specified.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nMemTest = 4; }},
        ParseCase{"-c -loglvl 0", kOneSocket, 1, "Error: Invalid log level number '-loglvl 0' specified.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nLogLevel = 0; }},
        ParseCase{"-c -loglvl 2 -ct 0 -cp 100 -mp 100", kOneSocket, 0, "",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nLogLevel = 2, s.m_nCpuTest = 0; }},
        ParseCase{"-ct 1", kOneSocket, 1, "You must specify -c to run in command line mode.\n",
                  [](auto& s) { s.m_nCpuTest = 1; }},
        ParseCase{"-c -u", kOneSocket, 0, "", [](auto& s) { s.m_bCmdLineMode = true; }},
        // Runs of spaces separate like one; a number must be the whole word and fit, else the
        // option's own message refuses it.
        ParseCase{"-c   -t    0012  ", kOneSocket, 0, "",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nRunTime = 12; }},
        ParseCase{"-c -t +2147483647", kOneSocket, 0, "",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nRunTime = INT_MAX; }},
        ParseCase{"-c   -t    12abc  ", kOneSocket, 1, "Error: Invalid option -t.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -t 2147483648", kOneSocket, 1, "Error: Invalid option -t.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        // Not a number: stops at once, or for a power level goes on with the next option.
        ParseCase{"-c -ct abc -mt 9", kOneSocket, 1, "Error: Invalid option -ct.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -cp 9x -ct 9", kOneSocket, 1,
                  "Error: Invalid option -cp.\nError: Invalid CPU test number '-ct 9' specified.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nCpuTest = 9; }},
        // A bare dash is skipped.
        ParseCase{"-c - -t 5", kOneSocket, 0, "", [](auto& s) { s.m_bCmdLineMode = true, s.m_nRunTime = 5; }}));

INSTANTIATE_TEST_SUITE_P(
    MasksAndRegisters, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"-c -skt 0x3 -cpucore ff -memcore 0XF0 -pmemcore 0", kOneSocket, 0, "",
                  [](auto& s) {
                      // Masks are read as hex with or without a 0x or 0X prefix: "ff" gives 0xFF
                      // and "0XF0" gives 0xF0, and "0" clears the pmem mask.
                      s.m_bCmdLineMode = true;
                      s.m_socketMask = 3;
                      s.m_cpuCoreMask = 0xFF;
                      s.m_memCoreMask = 0xF0;
                      s.m_pmemCoreMask = 0;
                  }},
        ParseCase{"-c -rdmsr -cpu 1 -from 1A0 -to 0xFFFFFFFF -start 2 -end 55", kOneSocket, 0, "",
                  [](auto& s) {
                      s.m_bCmdLineMode = true;
                      s.m_bReadMsr = true;
                      s.m_nMsrCpu = 1;
                      // "1A0" without a prefix is read as hex, 0x1A0, while "-end 55" is decimal
                      // 55, not 0x55.
                      s.m_msrFrom = 0x1A0;
                      s.m_msrTo = 0xFFFFFFFF;
                      s.m_nThreadStart = 2;
                      s.m_nThreadEnd = 55;
                  }},
        // Neither clamped nor cut: a register nobody named must not be written.
        ParseCase{"-c -rdmsr -from 1A0 -to 0x123456789", kOneSocket, 1,
                  "Error: Invalid option -to. Enter MSR address read/write to.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_bReadMsr = true, s.m_msrFrom = 0x1A0; }},
        ParseCase{"-c -pmemcore zz", kOneSocket, 1, "Error: Invalid option -pmemcore.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -skt 0x", kOneSocket, 1, "Error: Invalid option -skt.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -wrmsr -from 199 -msrdata 0xFFFFFFFFFFFFFFFF", kOneSocket, 0, "",
                  [](auto& s) {
                      s.m_bCmdLineMode = true;
                      s.m_bWriteMsr = true;
                      s.m_msrFrom = 0x199;
                      // All 64 bits fit. The next row shows that leading zeros past 16 digits are
                      // allowed, and the row after it that 17 significant digits are refused and
                      // leave m_msrData at its default.
                      s.m_msrData = ~uint64_t{0};
                  }},
        ParseCase{"-c -msrdata 0x000000000123456789ABCDEF", kOneSocket, 0, "",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_msrData = 0x123456789ABCDEF; }},
        ParseCase{"-c -msrdata 123456789ABCDEF01", kOneSocket, 1,
                  "Error: Invalid option -msrdata. Enter 64bit data write to MSR address.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }}));

INSTANTIATE_TEST_SUITE_P(
    TurboGraphicsAndText, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"-c -b 0", kOneSocket, 0, "", [](auto& s) { s.m_bCmdLineMode = true, s.m_bTurbo = false; }},
        ParseCase{"-c -b 1", kOneSocket, 0, "", [](auto& s) { s.m_bCmdLineMode = true, s.m_bTurbo = true; }},
        ParseCase{"-c -b 2", kOneSocket, 1, "Error: Invalid -b value 2. Expected 0 or 1.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -gt 1", kOneSocket, 1, "Error: Invalid option specified 'gt'.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -gt 3", kGraphics, 0, "", [](auto& s) { s.m_bCmdLineMode = true, s.m_nGfxTest = 3; }},
        ParseCase{"-c -gt 4", kGraphics, 1, "Error: Invalid GFX test number '-gt 4' specified.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nGfxTest = 4; }},
        ParseCase{"-c -log /var/log/klf -logfile run1.csv", kOneSocket, 0, "/var/log/klf\nrun1.csv\n",
                  [](auto& s) {
                      // Each accepted log folder and file name is echoed on its own line in the
                      // order given.
                      s.m_bCmdLineMode = true;
                      s.m_szLogPath = "/var/log/klf";
                      s.m_szLogFile = "run1.csv";
                  }},
        ParseCase{"-c -pmem[1] /mnt/pm1 -pmem[0] /a -pmem[0] /b", kTwoSockets, 0, "pmem=/mnt/pm1\npmem=/a\npmem=/b\n",
                  [](auto& s) {
                      // Paths are kept per socket index: the later -pmem[0] replaces "/a" with
                      // "/b", while the output echoes all three in line order.
                      s.m_bCmdLineMode = true;
                      s.m_pmemPaths = {"/b", "/mnt/pm1"};
                  }},
        // Folders and file names keep their blanks; a log file name stays inside the log folder.
        ParseCase{"-c -log /my logs  -logfile run 1.csv -pmem[0] /mnt/pm 0", kOneSocket, 0,
                  "/my logs \nrun 1.csv\npmem=/mnt/pm 0\n",
                  [](auto& s) {
                      // In "/my logs  -logfile" only the blank just before the dash separates the
                      // words, so the folder keeps one trailing blank.
                      s.m_bCmdLineMode = true;
                      s.m_szLogPath = "/my logs ";
                      s.m_szLogFile = "run 1.csv";
                      s.m_pmemPaths = {"/mnt/pm 0"};
                  }},
        ParseCase{"-c -logfile x/../../../escaped.csv", kOneSocket, 1, "Error: Invalid option -logfile.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -logfile run/1.csv", kOneSocket, 1, "Error: Invalid option -logfile.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -logfile ..", kOneSocket, 1, "Error: Invalid option -logfile.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -logfile .", kOneSocket, 1, "Error: Invalid option -logfile.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -pmem[1] E:\\", kOneSocket, 1, "Error: Invalid option -pmem[#] (max. cpu# is 0).\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -pmem[4] /x", kTwoSockets, 1, "Error: Invalid option specified 'pmem[4]'.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -pmem /x", kTwoSockets, 1, "Error: Invalid option specified 'pmem'.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }}));

// Rows without a lambda expect the plain defaults, because the line is refused before -c is
// recorded ("", "c ct 1", "- -c"). "-CT" shows that option names are case-sensitive. The last two
// rows show that -h and -help print the usage and return 1 rather than parse on.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ParseCommandLineTest,
    ::testing::Values(
        // A dash after anything but a space refuses the whole line.
        ParseCase{"-c -log C:\\my-logs", kOneSocket, 1, "Error: Invalid parameters.\n"},
        ParseCase{"-c\t-t 5", kOneSocket, 1, "Error: Invalid parameters.\n"},
        ParseCase{"", kOneSocket, 1, "Error: Invalid parameters.\n"},
        ParseCase{"c ct 1", kOneSocket, 1, "Error: Invalid parameters.\n"},
        ParseCase{"-", kOneSocket, 1, "Error: Invalid parameters.\n"},
        ParseCase{"- -c", kOneSocket, 1, "Error: Invalid parameters.\n"},
        ParseCase{"--c", kOneSocket, 1, "Error: Invalid parameters.\n"},
        // A dash followed only by spaces names no option.
        ParseCase{"-  -c", kOneSocket, 1, "Error: Invalid parameters.\n"},
        ParseCase{"-c -  -t 5", kOneSocket, 1, "Error: Invalid parameters.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -CT 2", kOneSocket, 1, "Error: Invalid option specified 'CT'.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        // A word that is neither an option nor its value is named, never dropped: an en dash pasted
        // from a document, a second number, text before the first option, a value for a flag.
        ParseCase{"-c -ct 3 -skt 1 -cpucore 1 \u2013t 5", kOneSocket, 1,
                  "Error: Unexpected word '\u2013t' after option -cpucore.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nCpuTest = 3, s.m_socketMask = 1, s.m_cpuCoreMask = 1; }},
        ParseCase{"-c -t 5 10", kOneSocket, 1, "Error: Unexpected word '10' after option -t.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nRunTime = 5; }},
        ParseCase{"-c   -t    0012  +3 ", kOneSocket, 1, "Error: Unexpected word '+3' after option -t.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_nRunTime = 12; }},
        ParseCase{"junk -c -ct 3", kOneSocket, 1, "Error: Unexpected word 'junk' before the first option.\n"},
        ParseCase{"x-c", kOneSocket, 1, "Error: Unexpected word 'x' before the first option.\n"},
        ParseCase{"-c 2147483647", kOneSocket, 1, "Error: Unexpected word '2147483647' after option -c.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -u 1", kOneSocket, 1, "Error: Unexpected word '1' after option -u.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -rdmsr -from 1A0 1A1", kOneSocket, 1, "Error: Unexpected word '1A1' after option -from.\n",
                  [](auto& s) { s.m_bCmdLineMode = true, s.m_bReadMsr = true, s.m_msrFrom = 0x1A0; }},
        // A missing value stops at once: the bad -ct after it is not looked at.
        ParseCase{"-c -skt -ct 9", kOneSocket, 1, "Error: Invalid option -skt.\n",
                  [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-c -h -ct 9", kOneSocket, 1, Usage(false), [](auto& s) { s.m_bCmdLineMode = true; }},
        ParseCase{"-help", kGraphics, 1, Usage(true)}));

// Every option that takes a value, given none, reports its own message.
TEST(ParseCommandLine, MissingValueMessages)
{
    // The graphics context has one socket, so the pmem message names 0 as the highest index.
    const std::pair<const char*, const char*> cases[] = {
        {"skt", "Error: Invalid option -skt.\n"},
        {"cpucore", "Error: Invalid option -cpucore.\n"},
        {"memcore", "Error: Invalid option -memcore.\n"},
        {"pmemcore", "Error: Invalid option -pmemcore.\n"},
        {"cp", "Error: Invalid option -cp.\n"},
        {"mp", "Error: Invalid option -mp.\n"},
        {"ct", "Error: Invalid option -ct.\n"},
        {"gt", "Error: Invalid option -gt.\n"},
        {"mt", "Error: Invalid option -mt.\n"},
        {"pt", "Error: Invalid option -pt.\n"},
        {"t", "Error: Invalid option -t.\n"},
        {"b", "Error: Invalid option -b.\n"},
        {"log", "Error: Invalid option -log.\n"},
        {"pmem[0]", "Error: Invalid option -pmem[#] (max. cpu# is 0).\n"},
        {"logfile", "Error: Invalid option -logfile.\n"},
        {"loglvl", "Error: Invalid option -loglvl.\n"},
        {"from", "Error: Invalid option -from. Enter MSR address read/write from.\n"},
        {"to", "Error: Invalid option -to. Enter MSR address read/write to.\n"},
        {"start", "Error: Invalid option -start. Enter core read/write start.\n"},
        {"end", "Error: Invalid option -end. Enter core read/write end.\n"},
        {"cpu", "Error: Invalid option -cpu. Enter CPU# to read/write MSR.\n"},
        {"msrdata", "Error: Invalid option -msrdata. Enter 64bit data write to MSR address.\n"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        // Last on the line, and followed by another option.
        for (const std::string& line : {"-c -" + std::string(name), "-c -" + std::string(name) + " -ct 9"}) {
            // The graphics context makes -gt a known option, so it reaches its own missing-value
            // message.
            const ParseResult r = Parse(line, kGraphics);
            EXPECT_EQ(r.result, 1);
            EXPECT_EQ(r.output, message);
        }
    }
}

// Limits of the splitter: 20 tokens of at most 259 characters; text fields refuse what they cannot hold.
TEST(ParseCommandLine, HostileInputIsRefusedClearly)
{
    // A token is an option name with its value, so "-c" plus nineteen "-t i" makes exactly 20
    // tokens; the last -t wins, giving 19.
    std::string twenty = "-c";
    for (int i = 1; i < 20; ++i)
        twenty += " -t " + std::to_string(i);
    EXPECT_EQ(Parse(twenty).result, 0);
    EXPECT_EQ(Parse(twenty).settings.m_nRunTime, 19);

    // A 21st token, even a valueless flag, refuses the line.
    const ParseResult tooMany = Parse(twenty + " -u");
    EXPECT_EQ(tooMany.result, 1);
    EXPECT_EQ(tooMany.output, "Error: Too many options (max. 20).\n");

    std::string thousands;
    for (int i = 0; i < 5000; ++i)
        thousands += "-c ";
    // 5000 tokens get the same count message instead of being parsed one by one.
    EXPECT_EQ(Parse(thousands).output, "Error: Too many options (max. 20).\n");

    // The token "t " followed by 255 digits is 257 characters, under the limit; the digits are all
    // leading zeros before the 7, so the value still fits an int.
    const std::string longToken = "-c -t " + std::string(254, '0') + "7";  // "t " + 255 = 257 characters
    EXPECT_EQ(Parse(longToken).result, 0);
    // "t " plus 258 characters makes 260, one over 259.
    const ParseResult tooLong = Parse("-c -t " + std::string(258, '7'));  // 260 characters
    EXPECT_EQ(tooLong.result, 1);
    EXPECT_EQ(tooLong.output, "Error: Option too long (max. 259 characters).\n");
    // A single token of 100001 characters gets the length message, not the count message.
    EXPECT_EQ(Parse("-c -" + std::string(100000, 'x')).output, "Error: Option too long (max. 259 characters).\n");
    // A line of blanks holds no option at all, so it gets the generic refusal.
    EXPECT_EQ(Parse(std::string(100000, ' ')).output, "Error: Invalid parameters.\n");
    EXPECT_EQ(Parse("-c -" + std::string(200, ' ')).output, "Error: Invalid parameters.\n");
    // Only the return code is checked for a line that is nothing but dashes.
    EXPECT_EQ(Parse(std::string(100000, '-')).result, 1);

    // 254 characters is the largest folder name the log field takes, and it is echoed unchanged.
    const std::string path254 = "/" + std::string(253, 'p');
    const ParseResult fits = Parse("-c -log " + path254);
    EXPECT_EQ(fits.result, 0);
    EXPECT_EQ(fits.settings.m_szLogPath, path254);
    EXPECT_EQ(fits.output, path254 + "\n");

    // One character more is refused, and the field is left empty, neither cut to 254 nor left at
    // the "stale" text Parse put there.
    const ParseResult overLong = Parse("-c -log " + path254 + "p");
    EXPECT_EQ(overLong.result, 1);
    EXPECT_EQ(overLong.output, "Error: Invalid option -log (max. 254 characters).\n");
    EXPECT_EQ(overLong.settings.m_szLogPath, "");

    // Characters, not bytes: 254 two-byte characters fit.
    std::string wide;
    // 254 two-byte characters are 508 bytes; the test expects the line to be accepted, so both the
    // 259 and the 254 limits count characters, not bytes.
    for (int i = 0; i < 254; ++i)
        wide += "\xC3\xA9";
    const ParseResult accented = Parse("-c -log " + wide);
    EXPECT_EQ(accented.result, 0);
    EXPECT_EQ(accented.settings.m_szLogPath, wide);
}

TEST(PrintUsage, TextWithAndWithoutGraphics)
{
    // The usage text is compared exactly, tabs and blank lines included.
    const std::string head =
        "\nUsage: klf -h | [-c] \n"
        "\t[-skt bitmask] [-cpucore bitmask] [-memcore bitmask] [-pmemcore bitmask]\n"
        "\t[-cp power] [-mp power]\n"
        "\t[-ct cputest] [-mt memtest] [-pt pmemtest]\n"
        "\t[-t time] [-log path] [-loglvl loglevel] [-logfile filename]\n"
        "\t[-b turbo] [-pmem path]\n"
        "\n"
        "\t-c\n\t\tSpecify this option to run test in command line mode.\n\n"
        "\t-skt <socket bitmask>\n\t\tSpecify the socket bitmask to run test. Default is all sockets.\n\n"
        "\t-cpucore <core bitmask>\n\t\tSpecify the core bitmask to use for CPU test. Default is all cores.\n\n"
        "\t-memcore <core bitmask>\n\t\tSpecify the core bitmask to use for Memory test. Default is all cores.\n\n"
        "\t-pmemcore <core bitmask>\n\t\tSpecify the core bitmask to use for Pmem test. Default is all cores.\n\n"
        "\t-cp <core power level: 100, 90, 80, 70, 60, 50>\n"
        "\t\tSpecify the power level to stress the CPU. Default is 100.\n"
        "\t\tNotes: TDP and nTDP tests do not use this option.\n\n"
        "\t-mp <memory power level: 100, 90, 80, 70, 60, 50>\n"
        "\t\tSpecify the power level to stress the memory. Default is 100.\n\n"
        "\t-ct <CPU test#>\n\t\tSpecify the CPU test to stress the cores. Default is 1.\n"
        "\t\tNotes: Near-TDP (nTDP) is intended to overvoltage the cores and it is valid only for ES part.\n\n"
        "\t\t0: none.\n\t\t1: TDP test.\n\t\t2: nTDP test.\n\t\t3: Core Non-AVX test.\n\t\t4: Core AVX2.0 test.\n"
        "\t\t5: Core AVX512 test.\n\t\t6: Pmax test.\n\t\t7: Pmax.App test.\n\n"
        "\t-mt <memory test#>\n\t\tSpecify the MEM test to stress the memory. Default is 0.\n"
        "\t\t0: none.\n\t\t1: Seq Read test.\n\t\t2: Seq Write test.\n\t\t3: Seq Read/Write test.\n\n"
        "\t-pt <pmem test#>\n\t\tSpecify the Pmem test to stress the Xelmar DIMMs. Default is 0.\n"
        "\t\t0: none.\n\t\t1: Read test.\n\t\t2: Write test.\n\n";
    // Inserted between the head and the tail only when graphics is enabled.
    const std::string graphics = "\t-gt <Graphic test#>\n\t\t0: none.\n\t\t1: GFX Max test.\n\t\tThe default value is 0.\n\n";
    const std::string tail =
        "\t-t <run time>\n\t\tSpecify the time in seconds to run the test.\n"
        "\t\tRun time 0 means test will run forever. Use Ctrl-C to stop.\n\t\tThe default value is 0.\n\n"
        "\t-b <0|1>\n\t\tEnable/disable turbo.\n\n"
        "\t-log <log path>\n\t\tEnable logging and specify the path to store the log files.\n\n"
        "\t-logfile <file name>\n\t\tSpecify the file name for the log files.\n\n"
        "\t\tNote: Log filename will be auto created, if this option is not specified.\n\n"
        "\t-loglvl <level>\n"
        "\t\tSpecify \"1\" for general log details and \"2\" for further core/thread breakdown.\n"
        "\t\tThe default value is 1.\n\n"
        "\t-h\n\t\tShow the version and usage.\n\n"
        "\t-rdmsr\n\t\tExecute MSR read.\n\n"
        "\t-wrmsr\n\t\tExecute MSR write.\n\n"
        "\t-cpu\n\t\tSpecify the CPU number to read/write MSR. Default is 0.\n\n"
        "\t-from\n\t\tSpecify the from MSR address to rdmsr/wrmsr.\n\n"
        "\t-to\n\t\tSpecify the to MSR address to rdmsr/wrmsr.\n"
        "\t\tNote: Address must be greater than From. If nothing is specified, it uses -from address only.\n\n"
        "\t-start\n\t\tSpecify the starting core/thread number to rdmsr/wrmsr.\n\n"
        "\t-end\n\t\tSpecify the ending core/thread number to rdmsr/wrmsr.\n"
        "\t\tNote: Core/thread number must be greater than Start. If nothing is specified, it uses -start number "
        "only.\n\n"
        "\t-msrdata\n\t\tSpecify the data for MSR write.\n";
    EXPECT_EQ(Usage(false), head + tail);
    EXPECT_EQ(Usage(true), head + graphics + tail);
}

TEST(JoinArguments, ProgramNameDroppedAndSingleSpaces)
{
    // With only the program name the joined line is empty, which the parser refuses as invalid
    // parameters.
    const char* none[] = {"klf"};
    EXPECT_EQ(JoinArguments(1, none), "");
    // "/my logs" is a single argv entry, and joining puts one blank between entries, so its inner
    // blank survives.
    const char* args[] = {"klf", "-c", "-log", "/my logs", "-t", "5"};
    const std::string line = JoinArguments(6, args);
    EXPECT_EQ(line, "-c -log /my logs -t 5");
    // The folder keeps its blank: the logs go where they were asked to.
    const ParseResult r = Parse(line);
    // Parsing the joined line splits only at blanks followed by a dash, so the folder comes back
    // whole and -t still reads 5.
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.settings.m_szLogPath, "/my logs");
    EXPECT_EQ(r.settings.m_nRunTime, 5);
}

}  // namespace
