/*
 * Saves data log lists as CSV, text and HTML, and compares the files byte for byte with expected
 * outputs. Failures are forced with a missing folder, a device, a symbolic link, an information
 * block that returns false, an empty list, and a per-process file size limit that makes writes
 * fail with EFBIG partway through a save. Each failure must be reported by its exact message and
 * must leave no file behind. Further tests cover closing CHtmlLogger twice, joining a folder and a
 * file name, and SaveDataLogs writing one file per list, whose CSV files Python's csv module must
 * read with equal field counts.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "gui/model/DataLogExport.h"
#include "gui/model/DataLogHtmlExport.h"
#include "gui/model/DataLogRows.h"
#include "gui/model/DataLogSaveCommand.h"
#include "gui/model/HtmlLogger.h"
#include "platform/TextFile.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Folder of expected outputs that the saved files are compared with byte for byte.
const fs::path kGolden = fs::path(KLF_TEST_SOURCE_DIR) / "golden";

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps line endings as written. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds rows oldest first, so the list shows the last one at the top.
void Fill(DataLogRows& rows, const std::vector<std::vector<std::string>>& oldestFirst)
{
    // Room for 100 rows. Rows shorter than the list's column count are padded with empty cells, so
    // every row has ColumnCount cells.
    rows.SetMaxRecords(100);
    for (const auto& cells : oldestFirst) {
        DataLogRowBuilder builder;
        for (const std::string& cell : cells)
            builder.Add(cell);
        while (builder.CellCount() < rows.ColumnCount())
            builder.AddEmpty();
        rows.AddRow(builder.Build(), DataLogRows::Trim::PerCell);
    }
}

// Three CPU rows: two socket rows around a thread row.
void FillCpu(DataLogRows& rows)
{
    Fill(rows, {
                   {"20261217_093001_000_1", "0", "", "", "3500", "2400", "45.25", "1.50", "40.00", "10.00", "50.00",
                    "1.25", "0.00", "65", "35", "1.100", "123.4", "0x0", "0x0", "30.500"},
                   {"20261217_093002_000_2", "0", "0", "1", "3400", "", "100.00", "5.00", "99.00", "1.00", "0.00", "",
                    "", "", "", "", "", "", "", ""},
                   {"20261217_093002_000_2", "0", "", "", "3450", "2400", "50.00", "1.75", "41.00", "9.00", "50.00",
                    "1.00", "0.00", "66", "34", "1.125", "130.0", "0xB", "0x9", "29.000"},
               });
}

bool InfoBlock(platform::TextFile& file)
{
    // The comma inside the CPU name checks that the information block stays free text above the
    // table. The result of WriteString is returned, so a failed write reaches the caller.
    return file.WriteString("KLF 1.0\n##### CPU 0: #####\nCPU Name: Test, with a comma\n");
}

std::set<std::string> FolderNames(const fs::path& folder)
{
    // A set, so the comparison ignores directory order. The tests use it to see that no leftover
    // or temporary file remains.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A file path in a folder that does not exist, and a device where a file should be.
const fs::path kMissing = "/nonexistent-klf-folder/x";
const fs::path kDevice = "/dev/full";

// While it lives, a file of this process cannot grow past `bytes`: writes fail with EFBIG.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first because, by default, writing past the limit ends the process; with
    // the signal ignored, the write instead fails with EFBIG. Only the soft limit is lowered, and
    // the destructor restores the saved limits before the old handler.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

}  // namespace

TEST(DataLogExportTest, CsvAndTextGoldenFiles)
{
    TempFolder folder;
    DataLogRows rows(DataLogKind::Cpu);
    FillCpu(rows);
    struct Case {
        char separator;
        const char* golden;
    };
    for (const Case& c : {Case{',', "cpu_3rows.csv"}, Case{' ', "cpu_3rows.txt"}}) {
        const fs::path file = folder.Path() / c.golden;
        const DataLogSaveResult result = WriteTextLog(rows, file, c.separator, InfoBlock);
        EXPECT_EQ(result.outcome, DataLogSaveResult::Outcome::Saved);
        EXPECT_EQ(result.message, "File '" + file.string() + "' was saved successfully.");
        EXPECT_EQ(ReadFile(file), ReadFile(kGolden / c.golden)) << c.golden;
    }
}

TEST(DataLogExportTest, HtmlGoldenFileEscapesTextsAndMarksEmptyCells)
{
    TempFolder folder;
    DataLogRows rows(DataLogKind::Gfx);
    Fill(rows, {{"t1", "1150", "47", "", "3.46"}, {"t2", "<b>&", "", "0.765", "3.50"}, {"t3", "1100", "45", "0.750", "3.00"}});
    const fs::path file = folder.Path() / "gfx.html";
    const DataLogSaveResult result = SaveHtml(rows, file);
    EXPECT_EQ(result.outcome, DataLogSaveResult::Outcome::Saved);
    EXPECT_EQ(result.message, "File '" + file.string() + "' was saved successfully.");
    EXPECT_EQ(ReadFile(file), ReadFile(kGolden / "gfx_3rows.html"));
}

TEST(DataLogExportTest, EveryFailureIsReportedAndNoneAsSuccess)
{
    DataLogRows rows(DataLogKind::Mem);
    Fill(rows, {{"t1", "0", "", "", "40"}});
    DataLogRows empty(DataLogKind::Mem);
    TempFolder folder;
    const fs::path emptyFile = folder.Path() / "empty.csv";
    const fs::path target = folder.Path() / "target";
    std::ofstream(target) << "keep";
    const fs::path link = folder.Path() / "link";
    fs::create_symlink(target, link);
    // These wrappers give every save the same signature, so all cases fit one function type.
    auto csv = [](const DataLogRows& r, const fs::path& f) { return SaveCsv(r, f, InfoBlock); };
    auto text = [](const DataLogRows& r, const fs::path& f) { return SaveText(r, f, InfoBlock); };
    auto html = [](const DataLogRows& r, const fs::path& f) { return SaveHtml(r, f); };
    auto failingBlock = [](const DataLogRows& r, const fs::path& f) {
        // A block writer that returns false is expected to be reported as a write error with the
        // EIO text.
        return SaveCsv(r, f, [](platform::TextFile&) { return false; });
    };
    // Writes that fail on a regular file: the file may not grow past 20 bytes.
    auto limited = [](auto save) {
        // The limit lives only for the wrapped call, so it is lifted before the result is checked.
        return [save](const DataLogRows& r, const fs::path& f) {
            FileSizeLimit limit(20);
            return save(r, f);
        };
    };
    auto openError = [](const fs::path& f, int code) {
        return "Log file '" + f.string() + "' open error: " + std::generic_category().message(code) + ".";
    };
    auto writeError = [](const fs::path& f, int code) {
        return "Log file '" + f.string() + "' write error: " + std::generic_category().message(code) + ".";
    };
    using Save = std::function<DataLogSaveResult(const DataLogRows&, const fs::path&)>;
    struct Case {
        const char* what;
        Save save;
        // A reference, valid because rows and empty outlive the array.
        const DataLogRows& rows;
        fs::path file;
        std::string message;
    };
    // The link cases expect ELOOP, the error open reports when told not to follow a final symbolic
    // link. The target must still read "keep" afterwards.
    const Case cases[] = {
        {"csv, no folder", csv, rows, kMissing, openError(kMissing, ENOENT)},
        {"html, no folder", html, rows, kMissing, openError(kMissing, ENOENT)},
        {"csv, writes fail", limited(csv), rows, folder.Path() / "w.csv", writeError(folder.Path() / "w.csv", EFBIG)},
        {"text, writes fail", limited(text), rows, folder.Path() / "w.txt", writeError(folder.Path() / "w.txt", EFBIG)},
        {"html, writes fail", limited(html), rows, folder.Path() / "w.html",
         writeError(folder.Path() / "w.html", EFBIG)},
        {"csv, a device there", csv, rows, kDevice, openError(kDevice, EINVAL)},
        {"html, a device there", html, rows, kDevice, openError(kDevice, EINVAL)},
        {"csv, a link there", csv, rows, link, openError(link, ELOOP)},
        {"html, a link there", html, rows, link, openError(link, ELOOP)},
        {"information block not written", failingBlock, rows, folder.Path() / "b.csv",
         writeError(folder.Path() / "b.csv", EIO)},
        {"csv, empty list", csv, empty, emptyFile, "Log is empty!"},
        {"html, empty list", html, empty, emptyFile, "Log is empty!"},
    };
    for (const Case& c : cases) {
        const DataLogSaveResult result = c.save(c.rows, c.file);
        EXPECT_EQ(result.message, c.message) << c.what;
        // Only the message is compared exactly; the outcome only has to differ from Saved.
        EXPECT_NE(result.outcome, DataLogSaveResult::Outcome::Saved) << c.what;
    }
    EXPECT_FALSE(fs::exists(emptyFile));
    EXPECT_EQ(ReadFile(target), "keep");
    // Nothing of a failed save stays: neither under its name nor under a temporary one.
    EXPECT_EQ(FolderNames(folder.Path()), (std::set<std::string>{"link", "target"}));
}

// A disk that fills up during a save (the file may grow no further, as on a full disk): every list
// reports the write error with the system's text, and no truncated or empty file takes the final
// name; a file already there under that name stays as it was.
TEST(DataLogExportTest, ASaveThatCannotWriteEverythingLeavesNoFileBehind)
{
    TempFolder folder;
    DataLogRows cpu(DataLogKind::Cpu);
    // Raised so none of the 4000 rows is dropped.
    cpu.SetMaxRecords(100000);
    // Well over one 256 KiB piece, so the disk fills between two writes of the rows.
    for (int r = 0; r < 4000; ++r) {
        DataLogRowBuilder builder;
        for (size_t c = 0; c < cpu.ColumnCount(); ++c)
            builder.Add("20261217_093001_000_" + std::to_string(r));
        cpu.AddRow(builder.Build(), DataLogRows::Trim::PerCell);
    }
    DataLogRows mem(DataLogKind::Mem);
    Fill(mem, {{"t1", "0", "", "", "40"}});
    // Results come back in list order: the large CPU list first, then the one-row memory list.
    const DataLogRows* lists[] = {&cpu, &mem};
    // The name the memory list's CSV gets with prefix s. It is filled in advance so the test can
    // see a save replace it.
    const fs::path older = folder.Path() / "s_mem_klflog.csv";
    std::ofstream(older) << "an older save";

    for (const DataLogFileFormat format : {DataLogFileFormat::Csv, DataLogFileFormat::Text, DataLogFileFormat::Html}) {
        std::vector<DataLogSaveResult> results;
        {
            // 300 KiB holds the single memory row but not the CPU list. The block lifts the limit
            // before the checks and before the next format.
            FileSizeLimit full(300 * 1024);
            results = SaveDataLogs(lists, format, folder.Path().string(), "s", InfoBlock);
        }
        ASSERT_EQ(results.size(), 2u);
        EXPECT_TRUE(results[0].IsError());
        // The file name differs by format, so only the folder prefix and the EFBIG text are
        // checked.
        EXPECT_TRUE(results[0].message.starts_with("Log file '" + folder.Path().string() + "/s_"));
        EXPECT_TRUE(results[0].message.ends_with("' write error: File too large.")) << results[0].message;
        EXPECT_EQ(results[1].outcome, DataLogSaveResult::Outcome::Saved) << results[1].message;
    }
    // The small list fits: each format saved it once, the CSV over the older file.
    EXPECT_EQ(FolderNames(folder.Path()), (std::set<std::string>{"s_KLF-MEM.html", "s_KLF-MEM.txt", "s_mem_klflog.csv"}));

    // The CSV pass above replaced this file, so its older text is written again for the next
    // check.
    std::ofstream(older, std::ios::trunc) << "an older save";
    {
        // 20 bytes is too small for either list, so both saves fail, and the older CSV must keep
        // its text.
        FileSizeLimit full(20);
        for (const DataLogSaveResult& result :
             SaveDataLogs(lists, DataLogFileFormat::Csv, folder.Path().string(), "s", InfoBlock))
            EXPECT_TRUE(result.message.ends_with("' write error: File too large.")) << result.message;
    }
    EXPECT_EQ(ReadFile(older), "an older save");
    EXPECT_EQ(FolderNames(folder.Path()), (std::set<std::string>{"s_KLF-MEM.html", "s_KLF-MEM.txt", "s_mem_klflog.csv"}));
}

TEST(DataLogExportTest, HtmlDocumentEndsOnceWhenClosedTwice)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "twice.html";
    {
        CHtmlLogger logger;
        ASSERT_TRUE(logger.Open(file));
        ASSERT_TRUE(logger.StartTable(1, nullptr, nullptr));
        logger.Cell(0).SetText("x");
        EXPECT_TRUE(logger.WriteRow(nullptr, false));
        EXPECT_TRUE(logger.Close());
        // The second Close still returns true, and the exact compare below shows the closing tags
        // written only once.
        EXPECT_TRUE(logger.Close());
    }
    EXPECT_EQ(ReadFile(file), "<TABLE WIDTH=\"100%\" BORDER=1 CELLSPACING=\"0\" ALIGN=\"CENTER\">\n"
                              "<TR ALIGN=\"CENTER\"><TD BGCOLOR=\"#FFFFFF\">x \n"
                              "\n</TABLE>\n</BODY>\n</HTML>\n");
    // The destructor ends a document nobody closed.
    {
        CHtmlLogger logger;
        ASSERT_TRUE(logger.Open(file));
        ASSERT_TRUE(logger.StartTable(2, nullptr, nullptr));
    }
    EXPECT_EQ(ReadFile(file), "<TABLE WIDTH=\"100%\" BORDER=1 CELLSPACING=\"0\" ALIGN=\"CENTER\">\n"
                              "\n</TABLE>\n</BODY>\n</HTML>\n");
}

TEST(DataLogExportTest, FileNamesJoinTheFolderWithOneSlash)
{
    struct Case {
        std::string folder;
        std::string name;
    };
    const Case cases[] = {
        {"/home/u", "/home/u/20181011_142305_078_cpu_klflog.csv"},
        {"/home/u/", "/home/u/20181011_142305_078_cpu_klflog.csv"},
        {"", "20181011_142305_078_cpu_klflog.csv"},
    };
    // The folder is joined with exactly one slash, whether or not it already ends in one. An empty
    // folder gives the bare name: timestamp, underscore and suffix.
    for (const Case& c : cases)
        EXPECT_EQ(DataLogFileName(c.folder, "20181011_142305_078", DataLogSuffixesOf(DataLogKind::Cpu).csv).string(),
                  c.name);
}

TEST(DataLogExportTest, SaveCommandWritesOneFilePerListThatPythonsCsvReads)
{
    TempFolder folder;
    DataLogRows cpu(DataLogKind::Cpu);
    FillCpu(cpu);
    DataLogRows mem(DataLogKind::Mem);
    Fill(mem, {{"t1", "0", "", "", "40", "12.3", "1.0", "2.0", "3.0", "4.0", "0x0"}, {"t2", "0", "1", "0", "41"}});
    DataLogRows gfx(DataLogKind::Gfx);
    Fill(gfx, {{"t1", "1150", "47", "0.765", "3.46"}});
    const DataLogRows* lists[] = {&cpu, &mem, &gfx};
    // Each file goes in the given folder, named prefix, underscore and the list's suffix, and
    // there is one result per list.
    const auto results = SaveDataLogs(lists, DataLogFileFormat::Csv, folder.Path().string(), "20261217_093000_000", InfoBlock);
    ASSERT_EQ(results.size(), 3u);
    for (const auto& result : results)
        EXPECT_EQ(result.outcome, DataLogSaveResult::Outcome::Saved) << result.message;
    for (const char* name : {"cpu_klflog.csv", "mem_klflog.csv", "gfx_klflog.csv"})
        EXPECT_TRUE(fs::exists(folder.Path() / ("20261217_093000_000_" + std::string(name)))) << name;
    const DataLogRows* withoutGraphics[] = {&cpu, &mem};
    EXPECT_EQ(SaveDataLogs(withoutGraphics, DataLogFileFormat::Html, folder.Path().string(), "x", InfoBlock).size(), 2u);
    EXPECT_TRUE(fs::exists(folder.Path() / "x_KLF-MEM.html"));

    // std::system returns nonzero when the shell cannot run python3, so the Python check is
    // skipped rather than failed.
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    // Every line from the title line on has the title line's number of fields; the information block is
    // free text above it.
    const fs::path script = folder.Path() / "check.py";
    // The script finds the first row whose first field is Time and needs at least one row after
    // it. It exits with the file name and the set of field counts if any row from there on has a
    // different count from that row.
    std::ofstream(script) << "import csv, sys\n"
                             "for name in sys.argv[1:]:\n"
                             "    rows = list(csv.reader(open(name, newline='')))\n"
                             "    start = next(i for i, r in enumerate(rows) if r and r[0] == 'Time')\n"
                             "    counts = {len(r) for r in rows[start:]}\n"
                             "    if len(rows) - start < 2 or counts != {len(rows[start])}:\n"
                             "        sys.exit(name + ': ' + str(counts))\n";
    // Each path is wrapped in single quotes so the shell passes it as one argument.
    std::string command = "python3 '" + script.string() + "'";
    for (const char* name : {"cpu_klflog.csv", "mem_klflog.csv", "gfx_klflog.csv"})
        command += " '" + (folder.Path() / ("20261217_093000_000_" + std::string(name))).string() + "'";
    // Zero only if the script finished normally for all three files.
    EXPECT_EQ(std::system(command.c_str()), 0);
}
