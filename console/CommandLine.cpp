/*
 * Turns a single command-line string into CCmdLineSettings. SplitOptionTokens cuts the line at the
 * dashes that start options. ParseCommandLine then checks token count, token length and stray
 * leading words. For each token, SplitWords yields the option name and its first value word, and
 * TextAfterName yields the whole rest for folder and file names. OptionParser::Apply dispatches on
 * the name to typed readers that store into the settings and print refusals. The Step each reader
 * returns decides whether parsing goes on, and ValueWords tells how many words the option consumed
 * so that extra words are refused.
 */
#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/Format.h"

namespace {

// Code points of UTF-8 text: every byte but the continuation bytes.
std::size_t CharacterCount(std::string_view text)
{
    // Counts every byte that is not of the form 10xxxxxx: "é" (C3 A9) counts 1, so length limits
    // are in characters, not bytes.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Splits the text into the tokens that follow its dashes. A dash that follows anything but a space
// (from the third character on) refuses the whole text: no result.
std::optional<std::vector<std::string>> SplitOptionTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::optional<std::size_t> previousDash;
    std::size_t from = 0;
    while (from < text.size()) {
        // For "-c -t 5" the dashes at 0 and 3 give the tokens "c" and "t 5"; for "-log /a-b" the
        // dash after 'a' refuses the whole line.
        const std::size_t dash = text.find('-', from);
        if (dash == std::string::npos)
            break;
        if (dash > 1 && text[dash - 1] != ' ')
            return std::nullopt;
        if (previousDash) {
            // From after the previous dash up to the space before this one; nothing when the dashes touch.
            const std::size_t begin = *previousDash + 1;
            const std::size_t end = dash - 1;
            // Touching dashes at the start, as in "--c" (dashes 0 and 1), give begin 1 and end 0,
            // so an empty token.
            tokens.push_back(end > begin ? text.substr(begin, end - begin) : std::string{});
        }
        previousDash = dash;
        from = dash + 1;
    }
    // The last token runs to the end of the text; text without any dash gives an empty vector.
    if (previousDash)
        tokens.push_back(text.substr(*previousDash + 1));
    return tokens;
}

// Words of a token, runs of spaces counting as one separator.
std::vector<std::string> SplitWords(const std::string& token)
{
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (true) {
        // "  t   5 " gives "t" and "5"; an all-blank token gives no words.
        const std::size_t begin = token.find_first_not_of(' ', pos);
        if (begin == std::string::npos)
            break;
        const std::size_t end = token.find(' ', begin);
        words.push_back(token.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        pos = end;
    }
    return words;
}

// A whole word that is a decimal integer and fits an int; nothing for anything else (letters,
// a "0x" prefix, trailing garbage, an overflow): a misread number would start another test.
std::optional<int> ReadDecimal(const std::string& word)
{
    const char* begin = word.data();
    const char* end = word.data() + word.size();
    // from_chars does not take a '+', so it is skipped here; a lone "+" leaves nothing and is
    // refused by the empty check.
    if (begin != end && *begin == '+')
        ++begin;
    int value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, 10);
    // An overflow sets the error, "12ab" stops before the end, and "abc" reads no digits at all;
    // all three give nothing.
    if (begin == end || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// A whole word of hexadecimal digits, "0x" optional, not above `max`; nothing for anything else:
// a register address or mask is never clamped or cut.
std::optional<uint64_t> ReadHex(const std::string& word, uint64_t max)
{
    std::string_view digits = word;
    // The prefix is optional: "0x1F" and "1f" both give 31, while a bare "0x" leaves no digits and
    // is refused.
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    uint64_t value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // `max` is the target field's type maximum: for an 8-bit field "1FF" is refused, not cut to
    // FF.
    if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() || value > max)
        return std::nullopt;
    return value;
}

// The option text after the name and the blanks that follow it, to the end of the token: a folder
// or file name may hold blanks. Nothing when the token holds the name alone.
std::optional<std::string> TextAfterName(const std::string& token)
{
    const std::size_t nameBegin = token.find_first_not_of(' ');
    const std::size_t nameEnd = token.find(' ', nameBegin);
    // For an all-blank token nameBegin is npos, and find from npos is npos too, so no text; "log
    // /data/my logs" gives "/data/my logs".
    const std::size_t valueBegin = nameEnd == std::string::npos ? nameEnd : token.find_first_not_of(' ', nameEnd);
    if (valueBegin == std::string::npos)
        return std::nullopt;
    return token.substr(valueBegin);
}

// A name for a file inside the log folder: no folder part, no way out of it.
bool IsPlainFileName(const std::string& name)
{
    // Any ".." is refused, so "a..b" is refused as well.
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// Next accepts the option; FailAndGoOn marks the line failed but lets later options be checked and
// reported; FailAndStop ends parsing at once.
enum class Step { Next, FailAndGoOn, FailAndStop };

// Holds references to the settings, context and stream of one ParseCommandLine call and must not
// outlive them.
class OptionParser {
public:
    OptionParser(CCmdLineSettings& settings, const CommandLineContext& ctx, std::ostream& out)
        : settings_(settings), ctx_(ctx), out_(out)
    {
    }

    // `value` is the word after the name; `text` all that follows the name (for folders and file names).
    Step Apply(const std::string& name, const std::string* value, const std::string* text)
    {
        CCmdLineSettings& s = settings_;
        // Reset on every call so one option's word count never carries over to the next.
        valueWords_ = 1;
        if (name == "c")
            return SetFlag(s.m_bCmdLineMode);
        if (name == "skt")
            return Hex(value, s.m_socketMask, "Error: Invalid option -skt.\n");
        if (name == "cpucore")
            return Hex(value, s.m_cpuCoreMask, "Error: Invalid option -cpucore.\n");
        if (name == "memcore")
            return Hex(value, s.m_memCoreMask, "Error: Invalid option -memcore.\n");
        if (name == "pmemcore")
            return Hex(value, s.m_pmemCoreMask, "Error: Invalid option -pmemcore.\n");
        if (name == "cp")
            return PowerLevel(value, s.m_nCorePower, {50, 60, 70, 80, 90, 95, 100}, "Error: Invalid option -cp.\n",
                              "Error: Invalid core power level '-cp %d' specified.\n");
        if (name == "mp")
            return PowerLevel(value, s.m_nMemPower, {50, 60, 70, 80, 90, 100}, "Error: Invalid option -mp.\n",
                              "Error: Invalid memory power level '-mp %d' specified.\n");
        if (name == "ct")
            return Ranged(value, s.m_nCpuTest, 0, 7, "Error: Invalid option -ct.\n",
                          "Error: Invalid CPU test number '-ct %d' specified.\n");
        // Without graphics, -gt falls through to the unknown-option error.
        if (name == "gt" && ctx_.hasGraphics)
            return Ranged(value, s.m_nGfxTest, 0, 3, "Error: Invalid option -gt.\n",
                          "Error: Invalid GFX test number '-gt %d' specified.\n");
        if (name == "mt")
            return Ranged(value, s.m_nMemTest, 0, 3, "Error: Invalid option -mt.\n",
                          "Error: Invalid MEM test number '-mt %d' specified.\n");
        if (name == "pt")
            return Ranged(value, s.m_nPmemTest, 0, 2, "Error: Invalid option -pt.\n",
                          "Error: Invalid Pmem test number '-pt %d' specified.\n");
        if (name == "t")
            return Decimal(value, s.m_nRunTime, "Error: Invalid option -t.\n");
        if (name == "u") {
            // -u takes no word, so anything after it is reported as unexpected.
            valueWords_ = 0;
            return Step::Next;  // accepted for compatibility; it changes nothing
        }
        if (name == "b")
            return Turbo(value);
        if (name == "h" || name == "help") {
            // The usage is printed and parsing stops as failed, so nothing runs after -h.
            PrintUsage(out_, ctx_.hasGraphics);
            return Step::FailAndStop;
        }
        if (name == "log")
            return Text(text, s.m_szLogPath, kMaxLogPathChars, "Error: Invalid option -log.\n",
                        "Error: Invalid option -log (max. 254 characters).\n", "");
        // Exactly "pmem[" + digit 0-3 + "]"; "pmem[4]" ends as an unknown option.
        if (name.size() == 7 && name.starts_with("pmem[") && name[5] >= '0' && name[5] <= '3' && name[6] == ']')
            return PmemPath(text, name[5] - '0');
        if (name == "logfile") {
            // Only a name inside the log folder: "/" or ".." would write elsewhere.
            if (text && !IsPlainFileName(*text))
                return Refuse("Error: Invalid option -logfile.\n");
            return Text(text, s.m_szLogFile, kMaxLogFileChars, "Error: Invalid option -logfile.\n",
                        "Error: Invalid option -logfile (max. 255 characters).\n", "");
        }
        if (name == "loglvl")
            return Ranged(value, s.m_nLogLevel, 1, 2, "Error: Invalid option -loglvl.\n",
                          "Error: Invalid log level number '-loglvl %d' specified.\n");
        if (name == "rdmsr")
            return SetFlag(s.m_bReadMsr);
        if (name == "wrmsr")
            return SetFlag(s.m_bWriteMsr);
        if (name == "from")
            return Hex(value, s.m_msrFrom, "Error: Invalid option -from. Enter MSR address read/write from.\n");
        if (name == "to")
            return Hex(value, s.m_msrTo, "Error: Invalid option -to. Enter MSR address read/write to.\n");
        if (name == "start")
            return Decimal(value, s.m_nThreadStart, "Error: Invalid option -start. Enter core read/write start.\n");
        if (name == "end")
            return Decimal(value, s.m_nThreadEnd, "Error: Invalid option -end. Enter core read/write end.\n");
        if (name == "cpu")
            return Decimal(value, s.m_nMsrCpu, "Error: Invalid option -cpu. Enter CPU# to read/write MSR.\n");
        if (name == "msrdata")
            return Hex(value, s.m_msrData, "Error: Invalid option -msrdata. Enter 64bit data write to MSR address.\n");
        // An unknown name stops parsing; later options are not checked.
        out_ << FormatString("Error: Invalid option specified '%s'.\n", name.c_str());
        return Step::FailAndStop;
    }

    // How many words after its name the option last applied took as its value (all for a folder
    // or file name, which may hold blanks).
    std::size_t ValueWords() const { return valueWords_; }

private:
    // So large that the unexpected-word test in ParseCommandLine can never trigger for text
    // options.
    static constexpr std::size_t kAllWords = std::numeric_limits<std::size_t>::max();
    CCmdLineSettings& settings_;
    const CommandLineContext& ctx_;
    std::ostream& out_;
    std::size_t valueWords_ = 1;

    Step Refuse(const std::string& message, Step step = Step::FailAndStop)
    {
        out_ << message;
        return step;
    }

    Step SetFlag(bool& field)
    {
        valueWords_ = 0;
        field = true;
        return Step::Next;
    }

    // A value that is not a number, or does not fit, gets the option's message for a missing one.
    template <typename Unsigned>
    Step Hex(const std::string* value, Unsigned& field, const char* missing)
    {
        // A missing word, a non-hex word and a value above the field's range all get the same
        // message.
        const auto number = value ? ReadHex(*value, std::numeric_limits<Unsigned>::max()) : std::nullopt;
        if (!number)
            return Refuse(missing);
        field = static_cast<Unsigned>(*number);
        return Step::Next;
    }

    Step Decimal(const std::string* value, int& field, const char* missing)
    {
        const auto number = value ? ReadDecimal(*value) : std::nullopt;
        if (!number)
            return Refuse(missing);
        field = *number;
        return Step::Next;
    }

    Step Ranged(const std::string* value, int& field, int low, int high, const char* missing, const char* outOfRange)
    {
        const auto number = value ? ReadDecimal(*value) : std::nullopt;
        if (!number)
            return Refuse(missing);
        // The number is stored before the range test so the message can quote it: "-ct 9" prints
        // "Invalid CPU test number '-ct 9'".
        field = *number;
        if (field < low || field > high)
            return Refuse(FormatString(outOfRange, field));
        return Step::Next;
    }

    // A bad level is reported but the remaining options are still checked.
    Step PowerLevel(const std::string* value, int& field, std::initializer_list<int> levels, const char* missing,
                    const char* notALevel)
    {
        // A missing word stops parsing, but "-cp 85" or "-cp x" only fail the line, and later
        // options are still checked.
        if (!value)
            return Refuse(missing);
        const auto number = ReadDecimal(*value);
        if (!number)
            return Refuse(missing, Step::FailAndGoOn);
        field = *number;
        if (std::find(levels.begin(), levels.end(), field) == levels.end())
            return Refuse(FormatString(notALevel, field), Step::FailAndGoOn);
        return Step::Next;
    }

    Step Turbo(const std::string* value)
    {
        const auto number = value ? ReadDecimal(*value) : std::nullopt;
        // Negatives get the generic message and values above 1 the specific one: "-b 2" prints
        // "Invalid -b value 2".
        if (!number || *number < 0)
            return Refuse("Error: Invalid option -b.\n");
        if (*number > 1)
            return Refuse(FormatString("Error: Invalid -b value %d. Expected 0 or 1.\n", *number));
        settings_.m_bTurbo = *number != 0;
        return Step::Next;
    }

    Step Text(const std::string* value, std::string& field, std::size_t maxChars, const char* missing,
              const char* tooLong, const char* echoPrefix)
    {
        // Set before any check, so even a refused text option never reports its words as
        // unexpected.
        valueWords_ = kAllWords;
        if (!value)
            return Refuse(missing);
        return StoreText(*value, field, maxChars, tooLong, echoPrefix);
    }

    // An over-long value is refused rather than cut: a cut path would name another folder.
    Step StoreText(const std::string& value, std::string& field, std::size_t maxChars, const char* tooLong,
                   const char* echoPrefix)
    {
        // The limit is in characters: a path of two-byte UTF-8 characters may hold twice as many
        // bytes.
        if (CharacterCount(value) > maxChars)
            return Refuse(tooLong);
        field = value;
        // The prefix is empty for -log and -logfile and "pmem=" for -pmem[#]; "-log /x" echoes
        // "/x".
        out_ << echoPrefix << field << '\n';
        return Step::Next;
    }

    Step PmemPath(const std::string* value, int socket)
    {
        valueWords_ = kAllWords;
        // With socketCount 2, pmem[2] is refused with "max. cpu# is 1"; with no sockets every
        // index is refused.
        if (!value || socket > ctx_.socketCount - 1)
            return Refuse(FormatString("Error: Invalid option -pmem[#] (max. cpu# is %d).\n", ctx_.socketCount - 1));
        return StoreText(*value, settings_.m_pmemPaths[static_cast<std::size_t>(socket)], kMaxPmemPathChars,
                         "Error: Invalid option -pmem[#] (max. 254 characters).\n", "pmem=");
    }
};

}  // namespace

// argv[0] is skipped and the rest joined by single spaces; argc 0 or 1 gives an empty string.
// Quoting is lost, which is why TextAfterName rejoins a path's words.
std::string JoinArguments(int argc, const char* const argv[])
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

int ParseCommandLine(const std::string& commandLine, CCmdLineSettings& settings, const CommandLineContext& ctx,
                     std::ostream& out)
{
    // Defaults first, so each parse starts from the same settings whatever the object held before.
    settings.SetDefaults(ctx.socketCount);

    const auto tokens = SplitOptionTokens(commandLine);
    if (!tokens) {
        out << "Error: Invalid parameters.\n";
        return 1;
    }
    // The token count is checked before any token's length.
    if (tokens->size() > kMaxOptionTokens) {
        out << FormatString("Error: Too many options (max. %zu).\n", kMaxOptionTokens);
        return 1;
    }
    for (const auto& token : *tokens) {
        if (CharacterCount(token) > kMaxOptionTokenChars) {
            out << FormatString("Error: Option too long (max. %zu characters).\n", kMaxOptionTokenChars);
            return 1;
        }
    }
    // A line without dashes gives no tokens, and "--c" gives an empty first token; both are
    // refused.
    if (tokens->empty() || tokens->front().empty()) {
        out << "Error: Invalid parameters.\n";
        return 1;
    }
    // Words before the first option would be dropped unseen.
    if (const auto before = SplitWords(commandLine.substr(0, commandLine.find('-'))); !before.empty()) {
        out << FormatString("Error: Unexpected word '%s' before the first option.\n", before.front().c_str());
        return 1;
    }

    OptionParser parser(settings, ctx, out);
    bool failed = false;
    for (const auto& token : *tokens) {
        // A lone dash followed by one space, as in "-c - -t 5", gives an empty token that is
        // skipped.
        if (token.empty())
            continue;
        const auto words = SplitWords(token);
        if (words.empty()) {
            // A dash followed only by spaces names no option.
            out << "Error: Invalid parameters.\n";
            failed = true;
            break;
        }
        // Only -log, -logfile and -pmem[#] use the text; the other options read words[1].
        const auto text = TextAfterName(token);
        const Step step = parser.Apply(words[0], words.size() > 1 ? &words[1] : nullptr, text ? &*text : nullptr);
        // Every non-Next step marks the line failed; only FailAndStop ends the loop.
        if (step != Step::Next)
            failed = true;
        if (step == Step::FailAndStop)
            break;
        // A word the option does not take (a pasted en dash, a second number) is neither dropped nor guessed at.
        if (step == Step::Next && words.size() - 1 > parser.ValueWords()) {
            out << FormatString("Error: Unexpected word '%s' after option -%s.\n", words[parser.ValueWords() + 1].c_str(),
                                words[0].c_str());
            failed = true;
            break;
        }
    }
    if (failed)
        return 1;
    // Even a line whose options are all valid is refused without -c.
    if (!settings.m_bCmdLineMode) {
        out << "You must specify -c to run in command line mode.\n";
        return 1;
    }
    return 0;
}

void PrintUsage(std::ostream& out, bool hasGraphics)
{
    // The usage comes in three parts; the graphics part is printed only when -gt is accepted.
    static constexpr std::array head = {
        "\nUsage: klf -h | [-c] \n",
        "\t[-skt bitmask] [-cpucore bitmask] [-memcore bitmask] [-pmemcore bitmask]\n",
        "\t[-cp power] [-mp power]\n",
        "\t[-ct cputest] [-mt memtest] [-pt pmemtest]\n",
        "\t[-t time] [-log path] [-loglvl loglevel] [-logfile filename]\n",
        "\t[-b turbo] [-pmem path]\n",
        "\n",
        "\t-c\n",
        "\t\tSpecify this option to run test in command line mode.\n",
        "\n",
        "\t-skt <socket bitmask>\n",
        "\t\tSpecify the socket bitmask to run test. Default is all sockets.\n",
        "\n",
        "\t-cpucore <core bitmask>\n",
        "\t\tSpecify the core bitmask to use for CPU test. Default is all cores.\n",
        "\n",
        "\t-memcore <core bitmask>\n",
        "\t\tSpecify the core bitmask to use for Memory test. Default is all cores.\n",
        "\n",
        "\t-pmemcore <core bitmask>\n",
        "\t\tSpecify the core bitmask to use for Pmem test. Default is all cores.\n",
        "\n",
        "\t-cp <core power level: 100, 90, 80, 70, 60, 50>\n",
        "\t\tSpecify the power level to stress the CPU. Default is 100.\n",
        "\t\tNotes: TDP and nTDP tests do not use this option.\n",
        "\n",
        "\t-mp <memory power level: 100, 90, 80, 70, 60, 50>\n",
        "\t\tSpecify the power level to stress the memory. Default is 100.\n",
        "\n",
        "\t-ct <CPU test#>\n",
        "\t\tSpecify the CPU test to stress the cores. Default is 1.\n",
        "\t\tNotes: Near-TDP (nTDP) is intended to overvoltage the cores and it is valid only for ES part.\n\n",
        "\t\t0: none.\n",
        "\t\t1: TDP test.\n",
        "\t\t2: nTDP test.\n",
        "\t\t3: Core Non-AVX test.\n",
        "\t\t4: Core AVX2.0 test.\n",
        "\t\t5: Core AVX512 test.\n",
        "\t\t6: Pmax test.\n",
        "\t\t7: Pmax.App test.\n",
        "\n",
        "\t-mt <memory test#>\n",
        "\t\tSpecify the MEM test to stress the memory. Default is 0.\n",
        "\t\t0: none.\n",
        "\t\t1: Seq Read test.\n",
        "\t\t2: Seq Write test.\n",
        "\t\t3: Seq Read/Write test.\n",
        "\n",
        "\t-pt <pmem test#>\n",
        "\t\tSpecify the Pmem test to stress the Xelmar DIMMs. Default is 0.\n",
        "\t\t0: none.\n",
        "\t\t1: Read test.\n",
        "\t\t2: Write test.\n",
        "\n",
    };
    static constexpr std::array graphics = {
        "\t-gt <Graphic test#>\n",
        "\t\t0: none.\n",
        "\t\t1: GFX Max test.\n",
        "\t\tThe default value is 0.\n",
        "\n",
    };
    static constexpr std::array tail = {
        "\t-t <run time>\n",
        "\t\tSpecify the time in seconds to run the test.\n",
        "\t\tRun time 0 means test will run forever. Use Ctrl-C to stop.\n",
        "\t\tThe default value is 0.\n",
        "\n",
        "\t-b <0|1>\n",
        "\t\tEnable/disable turbo.\n\n",
        "\t-log <log path>\n",
        "\t\tEnable logging and specify the path to store the log files.\n\n",
        "\t-logfile <file name>\n",
        "\t\tSpecify the file name for the log files.\n\n",
        "\t\tNote: Log filename will be auto created, if this option is not specified.\n\n",
        "\t-loglvl <level>\n",
        "\t\tSpecify \"1\" for general log details and \"2\" for further core/thread breakdown.\n",
        "\t\tThe default value is 1.\n\n",
        "\t-h\n",
        "\t\tShow the version and usage.\n\n",
        "\t-rdmsr\n",
        "\t\tExecute MSR read.\n\n",
        "\t-wrmsr\n",
        "\t\tExecute MSR write.\n\n",
        "\t-cpu\n",
        "\t\tSpecify the CPU number to read/write MSR. Default is 0.\n\n",
        "\t-from\n",
        "\t\tSpecify the from MSR address to rdmsr/wrmsr.\n\n",
        "\t-to\n",
        "\t\tSpecify the to MSR address to rdmsr/wrmsr.\n",
        "\t\tNote: Address must be greater than From. If nothing is specified, it uses -from address only.\n\n",
        "\t-start\n",
        "\t\tSpecify the starting core/thread number to rdmsr/wrmsr.\n\n",
        "\t-end\n",
        "\t\tSpecify the ending core/thread number to rdmsr/wrmsr.\n",
        "\t\tNote: Core/thread number must be greater than Start. If nothing is specified, it uses -start number "
        "only.\n\n",
        "\t-msrdata\n",
        "\t\tSpecify the data for MSR write.\n",
    };
    for (const char* line : head)
        out << line;
    if (hasGraphics)
        for (const char* line : graphics)
            out << line;
    for (const char* line : tail)
        out << line;
}
