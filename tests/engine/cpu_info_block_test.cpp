/*
 * Tests the platform text file writer and the CPU information block written through it. The
 * TextFile tests check that each "\n" lands as "\r\n", that Append adds after the existing bytes
 * while Write truncates, that failures come back as false plus an error code, and that Replace and
 * CreateNew leave links, folders, pipes and the files behind links untouched. The CpuInfoBlock
 * tests start a simulated system and may change a register first. They write the block to a fresh
 * file and compare its raw bytes with text built using "\n" and converted by WithCrLf.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/CpuInfoBlock.h"
#include "platform/TextFile.h"
#include "support/StartedSystemFixture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMsrMiscEnable = 0x1A0;
constexpr uint64_t kTurboDisable = uint64_t{1} << 38;

// Reads in binary mode so every "\r" reaches the comparison unchanged; a file that cannot be
// opened reads as an empty string.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every "\n" of the text written as "\r\n", as the file holds it.
std::string WithCrLf(const std::string& text)
{
    // Example: "a\nb" becomes "a\r\nb". A "\r" already in the text is copied as it is.
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(TextFile, WritesLineEndsAsCrLfAndAppendsAfterAnExistingEnd)
{
    TempFolder folder;
    const fs::path path = folder.Path() / "log.txt";
    {
        platform::TextFile file;
        ASSERT_TRUE(file.Open(path, platform::TextFile::Mode::Write));
        // Two writes with no line end between them join, so "b" and "c" land as "bc"; the empty
        // line between "a" and "b" gives a lone "\r\n".
        EXPECT_TRUE(file.WriteString("a\n\nb"));
        EXPECT_TRUE(file.WriteString("c\n"));
        EXPECT_TRUE(file.Flush());
        // Read while the file is still open: the bytes must already be on disk after Flush, not
        // only after Close.
        EXPECT_EQ(ReadBytes(path), "a\r\n\r\nbc\r\n");
    }
    platform::TextFile file;
    // The same object is reopened after Close; Append keeps the earlier bytes and adds after the
    // final "\r\n".
    ASSERT_TRUE(file.Open(path, platform::TextFile::Mode::Append));
    EXPECT_TRUE(file.WriteString("d\n"));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadBytes(path), "a\r\n\r\nbc\r\nd\r\n");

    // Write truncates: opened and closed with nothing written, the file ends up empty.
    ASSERT_TRUE(file.Open(path, platform::TextFile::Mode::Write));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadBytes(path), "");
}

TEST(TextFile, FailuresAreValues)
{
    TempFolder folder;
    platform::TextFile file;
    // The parent folder does not exist, so Open fails with no_such_file_or_directory, and the
    // object stays closed. Later writes and flushes return false instead of acting on a closed
    // file.
    EXPECT_FALSE(file.Open(folder.Path() / "missing" / "log.txt", platform::TextFile::Mode::Write));
    EXPECT_EQ(file.Error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.WriteString("x\n"));
    EXPECT_FALSE(file.Flush());

    // A full device: the text cannot land, which the flush at the latest reports.
    if (fs::exists("/dev/full")) {
        ASSERT_TRUE(file.Open("/dev/full", platform::TextFile::Mode::Write));
        // 64 KiB of text is large enough that buffered output may reach the device during the
        // write itself, so either the write or the flush may be the call that fails.
        const bool written = file.WriteString(std::string(1 << 16, 'x') + "\n");
        // Passes whichever call failed; the error code checked next is what both paths must agree
        // on.
        EXPECT_FALSE(written && file.Flush());
        EXPECT_EQ(file.Error(), std::errc::no_space_on_device);
    }
}

// Replace empties only a regular file of its own name; whatever else lies at the name is left as
// it is, and so is anything a link there points to. CreateNew opens nothing that is already there.
// ReplaceRefusal tells beforehand what Replace would refuse.
TEST(TextFile, ReplaceAndCreateNewNeverWriteThroughALinkOrIntoAnythingButARegularFile)
{
    TempFolder folder;
    const fs::path target = folder.Path() / "precious";
    // Each call rewrites the target with "keep" and then places the named kind of entry at `at`.
    // "nothing" matches no branch and leaves the name free.
    const auto plant = [&](const std::string& kind, const fs::path& at) {
        std::ofstream(target, std::ios::binary) << "keep";
        if (kind == "symlink")
            fs::create_symlink(target, at);
        else if (kind == "dangling symlink")
            fs::create_symlink(folder.Path() / "made-through-link", at);
        else if (kind == "hard link")
            fs::create_hard_link(target, at);
        else if (kind == "folder")
            fs::create_directory(at);
        else if (kind == "pipe")
            ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
        else if (kind == "regular file")
            std::ofstream(at, std::ios::binary) << "old rows";
    };
    // `replaces` says whether Replace may open the name. CreateNew opens only where nothing
    // stands, as `opens` works out below.
    const struct {
        std::string kind;
        bool replaces;
    } cases[] = {{"nothing", true},        {"regular file", true}, {"symlink", false},
                 {"dangling symlink", false}, {"hard link", false},  {"folder", false},
                 {"pipe", false}};
    // Counts across both modes, so every case gets a file name of its own and no entry is shared.
    int n = 0;
    for (const auto mode : {platform::TextFile::Mode::Replace, platform::TextFile::Mode::CreateNew}) {
        const bool createNew = mode == platform::TextFile::Mode::CreateNew;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.kind + (createNew ? " (create new)" : " (replace)"));
            const fs::path at = folder.Path() / ("log-" + std::to_string(n++) + ".csv");
            plant(c.kind, at);
            const bool opens = createNew ? c.kind == "nothing" : c.replaces;
            // The rule a save checks its final name by, before it writes elsewhere.
            EXPECT_EQ(!platform::ReplaceRefusal(at), c.replaces);
            platform::TextFile file;
            EXPECT_EQ(file.Open(at, mode), opens);
            // Whatever happened, the planted target still reads "keep", and no file was created
            // through the dangling link.
            EXPECT_EQ(ReadBytes(target), "keep");
            EXPECT_FALSE(fs::exists(folder.Path() / "made-through-link"));
            if (opens) {
                EXPECT_TRUE(file.WriteString("row\n"));
                EXPECT_TRUE(file.Close());
                EXPECT_EQ(ReadBytes(at), "row\r\n");
            } else {
                // A refused Open keeps a non-zero error. For CreateNew every refusal here is an
                // existing entry, so the error is file_exists.
                EXPECT_TRUE(file.Error()) << "a refusal keeps its reason";
                if (createNew) {
                    EXPECT_EQ(file.Error(), std::errc::file_exists);
                }
            }
            // CreateNew refused the existing regular file, so its old contents are still there.
            if (createNew && c.kind == "regular file") {
                EXPECT_EQ(ReadBytes(at), "old rows");
            }
        }
    }
}

class CpuInfoBlockTest : public StartedSystemFixture {
protected:
    TempFolder folder;

    // Uses EXPECT rather than ASSERT so that whatever did get written is still returned and shown
    // in the comparison.
    std::string WriteBlock()
    {
        const fs::path path = folder.Path() / "block.csv";
        platform::TextFile file;
        EXPECT_TRUE(file.Open(path, platform::TextFile::Mode::Write));
        EXPECT_TRUE(WriteCpuInfoBlock(file));
        EXPECT_TRUE(file.Close());
        return ReadBytes(path);
    }
    // Lowest logical processor index on the given socket, or -1 when the machine has no such
    // socket.
    int FirstProcessorOf(int socket) const
    {
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            if (machine->Processor(lp).socket == socket)
                return lp;
        return -1;
    }
};

// Expected section of one socket on the "server" machine. Only the socket number and the turbo
// state vary, and every section ends with a blank line.
std::string ServerSection(int socket, const char* turbo)
{
    const std::string n = std::to_string(socket);
    return "##### CPU " + n + ": #####\n" + "CPU Name: Quorl(R) Simulated CPU socket " + n + " @ 2.50GHz\n" +
           "CPUID: 0x00050654 (Family 6 Model 85 Stepping 4)\n"
           "Microcode: 0x0200005E\n"
           "Production Part: 1\n"
           "OC_Enabled: 0\n"
           "Base Frequency: 2500 MHz\n"
           "Max Turbo Frequency: 3800 MHz\n"
           "Uncore Max Frequency: 2400 MHz\n"
           "Number of Cores: 28\n"
           "Number of Threads: 56\n"
           "Twinlane: Enabled\n"
           "TDP Power: 205 W\n"
           "Tprochot: 92 C\n"
           "Turbo: " +
           turbo + "\n\n";
}

TEST_F(CpuInfoBlockTest, DescribesEachSocketAsItIsNowWithCrLfLineEnds)
{
    StartSystem("server");
    // Turbo switched off on socket 1 after the model started: the block reads it now.
    const int socket1 = FirstProcessorOf(1);
    // Read-modify-write keeps the register's other bits and sets only kTurboDisable. Socket 1 then
    // reports Disabled while socket 0 stays Enabled.
    machine->SetMsr(socket1, kMsrMiscEnable, machine->GetMsr(socket1, kMsrMiscEnable) | kTurboDisable);

    // Expected text is a title line followed by each socket in order. It is written with "\n" and
    // converted so it matches the file's "\r\n".
    EXPECT_EQ(WriteBlock(), WithCrLf("Quorl\u00AE Kalefor for DVK-ZHM v1.8\n" + ServerSection(0, "Enabled") +
                                     ServerSection(1, "Disabled")));
}

TEST_F(CpuInfoBlockTest, ShowsOverclockingAndNonProductionParts)
{
    StartSystem("ws");
    const std::string block = WriteBlock();
    // "\r\n" on both sides means the two lines must be whole and adjacent in this order. The "ws"
    // machine has no second socket, so no "CPU 1:" section appears.
    EXPECT_NE(block.find("\r\nProduction Part: 0\r\nOC_Enabled: 1\r\n"), std::string::npos) << block;
    EXPECT_EQ(block.find("CPU 1:"), std::string::npos);
}

}  // namespace
