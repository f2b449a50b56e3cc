/*
 * Tests a shared activity board. A creator makes a board file in a private folder, sized for a
 * processor count. Reporters open the same file and write busy and traffic values for each
 * processor, stamped with monotonic microseconds. Readers get a value back only while its stamp is
 * at most kStaleAfterUs older than their clock; otherwise busy reads the idle background and
 * traffic reads zero. Later tests tie a board to a simulated machine, whose processor activity,
 * socket memory traffic and graphics load follow it, and check how WorkloadActivityWriter turns a
 * group and bit into a processor index.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <string>

#include "platform/MachineChoice.h"
#include "platform/posix/LocalPipe.h"
#include "platform/sim/ActivityBoard.h"
#include "platform/sim/GraphicsBlock.h"
#include "platform/sim/MemorySubsystem.h"
#include "platform/sim/ProcessorDynamics.h"
#include "platform/sim/Profiles.h"

namespace {

using platform::sim::ActivityBoard;
using platform::sim::SimMachine;

constexpr double kBackground = ActivityBoard::kIdleBackground;
// Used as the tolerance for EXPECT_NEAR; the background and zero are compared with EXPECT_EQ
// because the board returns them exactly.
constexpr double kStep = 1.0 / 65535;  // resolution of a reported value
constexpr uint64_t kSecond = 1'000'000;

// Failing Create is reported without aborting the test, so callers that use the board still ASSERT
// on it.
std::unique_ptr<ActivityBoard> NewBoard(int processors)
{
    std::string error;
    auto board = ActivityBoard::Create(processors, error);
    EXPECT_TRUE(board) << error;
    EXPECT_EQ(error, "");
    return board;
}

// Keeps only the permission bits, so the checks compare against 0700 and 0600 whatever the file
// type bits are.
mode_t Mode(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Destroying the creator's board removes the whole folder, while closing a reporter's view of the
// same file removes nothing; a board of zero processors is refused with a message.
TEST(ActivityBoardTest, LivesInAPrivateFolderThatGoesWithTheCreatorsBoard)
{
    auto board = NewBoard(4);
    ASSERT_TRUE(board);
    const auto path = board->Path();
    const auto folder = path.parent_path();
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(board->ProcessorCount(), 4);

    // A reporter's board closes without removing anything.
    ActivityBoard::Open(path).reset();
    EXPECT_TRUE(std::filesystem::exists(path));
    board.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));

    std::string error;
    EXPECT_FALSE(ActivityBoard::Create(0, error));
    EXPECT_NE(error, "");
}

TEST(ActivityBoardTest, ReportsOfAnotherMappingCountUntilTheyAreOlderThanASecond)
{
    auto board = NewBoard(4);
    auto reporter = ActivityBoard::Open(board->Path());
    ASSERT_TRUE(reporter);
    EXPECT_EQ(reporter->ProcessorCount(), 4);
    const uint64_t now = ActivityBoard::MonotonicMicroseconds();
    reporter->ReportBusy(1, 0.75, now);
    reporter->ReportTraffic(2, 0.5, now);

    EXPECT_NEAR(board->Busy(1, now), 0.75, kStep);
    EXPECT_NEAR(board->Traffic(2, now), 0.5, kStep);
    // Busy and traffic are kept apart: traffic on processor 2 leaves its busy value at the
    // background, and busy on processor 1 leaves its traffic at zero.
    EXPECT_EQ(board->Busy(0, now), kBackground) << "never reported";
    EXPECT_EQ(board->Busy(2, now), kBackground) << "traffic is not busy time";
    EXPECT_EQ(board->Traffic(1, now), 0.0);

    // The age limit is inclusive: an age of exactly kStaleAfterUs still counts, one more
    // microsecond does not. A stamp later than the reader's clock, as at now - 50, is accepted.
    EXPECT_NEAR(board->Busy(1, now + ActivityBoard::kStaleAfterUs), 0.75, kStep);
    EXPECT_NEAR(board->Busy(1, now - 50), 0.75, kStep) << "written after the reader read the clock";
    EXPECT_EQ(board->Busy(1, now + ActivityBoard::kStaleAfterUs + 1), kBackground);
    EXPECT_EQ(board->Traffic(2, now + ActivityBoard::kStaleAfterUs + 1), 0.0);

    // A later report replaces the earlier one, whatever its value.
    reporter->ReportBusy(1, 0.25, now + 10);
    EXPECT_NEAR(board->Busy(1, now + 10), 0.25, kStep);
}

TEST(ActivityBoardTest, ValuesAreClampedAndProcessorsOutsideTheBoardIgnored)
{
    auto board = NewBoard(2);
    const uint64_t now = ActivityBoard::MonotonicMicroseconds();
    // Each pair is a reported value and the busy reading expected: 1.5 clamps to 1.0, while -0.5,
    // NaN and 0.01 all read as the background, and 0.3 passes through.
    const std::pair<double, double> cases[] = {
        {1.5, 1.0}, {-0.5, kBackground}, {std::nan(""), kBackground}, {0.01, kBackground}, {0.3, 0.3},
    };
    for (const auto& [reported, busy] : cases) {
        board->ReportBusy(0, reported, now);
        board->ReportTraffic(0, reported, now);
        EXPECT_NEAR(board->Busy(0, now), busy, kStep) << reported;
        // Traffic has no background floor: it is the value clamped to [0, 1], and NaN reads as 0.
        EXPECT_NEAR(board->Traffic(0, now), std::isnan(reported) ? 0.0 : std::clamp(reported, 0.0, 1.0), kStep)
            << reported;
    }
    // Indices 2 and -1 lie outside a two-processor board. Both reports are dropped, and processor
    // 1, never written, stays at the background, so neither report landed in a neighbouring slot.
    board->ReportBusy(2, 1.0, now);
    board->ReportBusy(-1, 1.0, now);
    EXPECT_EQ(board->Busy(2, now), kBackground);
    EXPECT_EQ(board->Busy(-1, now), kBackground);
    EXPECT_EQ(board->Traffic(2, now), 0.0);
    EXPECT_EQ(board->Busy(1, now), kBackground);
}

TEST(ActivityBoardTest, OpenRefusesWhatIsNotABoard)
{
    platform::RunDirectory folder;
    ASSERT_EQ(folder.Create(), 0);
    const auto junk = folder.Path() / "junk";
    std::ofstream(junk) << "not a board, but long enough to hold a header";
    const auto shortBoard = folder.Path() / "short";
    {
        auto board = NewBoard(64);
        // A real 64-processor board cut to 32 bytes keeps a genuine start, so refusing it takes
        // more than checking its first bytes.
        std::filesystem::copy_file(board->Path(), shortBoard);
        std::filesystem::resize_file(shortBoard, 32);
    }
    std::filesystem::create_symlink(junk, folder.Path() / "link");
    for (const auto& path : {folder.Path() / "missing", junk, shortBoard, folder.Path(), folder.Path() / "link"})
        EXPECT_FALSE(ActivityBoard::Open(path)) << path;
}

// Builds a SimMachine from a named profile and a board sized to its processor count, then ties
// them with FollowActivityBoard. now is read last, so reports stamped with it are fresh.
class BoardFollowTest : public ::testing::Test {
protected:
    std::shared_ptr<SimMachine> machine;
    std::shared_ptr<ActivityBoard> board;
    uint64_t now = 0;

    void Start(const std::string& profile)
    {
        machine = std::make_shared<SimMachine>(*platform::sim::FindProfile(profile));
        board = NewBoard(machine->ProcessorCount());
        platform::sim::FollowActivityBoard(*machine, board);
        now = ActivityBoard::MonotonicMicroseconds();
    }
    double Activity(int lp) const { return platform::sim::ProcessorDynamics::Of(*machine)->Activity(lp); }
};

TEST_F(BoardFollowTest, ProcessorActivityAndMemoryTrafficFollowTheBoardAsTheClockMoves)
{
    Start("server");
    auto memory = platform::sim::MemorySubsystem::Of(*machine);
    EXPECT_EQ(Activity(3), kBackground) << "idle background from the start";

    board->ReportBusy(3, 1.0, now);
    board->ReportBusy(4, 0.5, now - 2 * kSecond);  // a workload that stopped reporting
    board->ReportTraffic(60, 0.6, now);  // two memory workloads on socket 1
    board->ReportTraffic(61, 0.3, now);
    machine->AdvanceMicroseconds(5'000);
    // After the first 5 ms the board has not been read yet; the second 5 ms reaches the 10 ms
    // read.
    EXPECT_EQ(Activity(3), kBackground) << "the board is read every 10 ms of clock time";
    machine->AdvanceMicroseconds(5'000);
    EXPECT_NEAR(Activity(3), 1.0, kStep);
    EXPECT_EQ(Activity(4), kBackground);
    // Processor 60 reported only traffic, so its activity stays at the background.
    EXPECT_EQ(Activity(60), kBackground);
    // Socket 1 takes the largest traffic of its processors: 0.6 and 0.3 give 0.6, not their sum
    // 0.9.
    EXPECT_NEAR(memory->TrafficLevel(1), 0.6, kStep) << "the busiest memory workload of the socket";
    EXPECT_EQ(memory->TrafficLevel(0), 0.0);

    // Once the report is older than a second the processor falls back to the background.
    board->ReportBusy(3, 1.0, ActivityBoard::MonotonicMicroseconds() - kSecond - 1);
    machine->AdvanceMicroseconds(kSecond);
    EXPECT_EQ(Activity(3), kBackground);
}

TEST_F(BoardFollowTest, GraphicsLoadFollowsTheMemoryTrafficOfItsSocket)
{
    // Processor 2 sits on socket 0 of this profile; the graphics load takes that socket's traffic
    // of 0.8.
    Start("desktop-gfx");
    auto graphics = platform::sim::GraphicsBlock::Of(*machine);
    ASSERT_TRUE(graphics);
    board->ReportTraffic(2, 0.8, now);
    machine->AdvanceMicroseconds(kSecond);
    EXPECT_NEAR(graphics->Load(), 0.8, kStep);
    EXPECT_NEAR(platform::sim::MemorySubsystem::Of(*machine)->TrafficLevel(0), 0.8, kStep);
}

TEST(WorkloadActivityWriterTest, WritesTheProfilesProcessorForGroupAndBit)
{
    auto board = NewBoard(112);
    platform::sim::WorkloadActivityWriter writer(platform::ParseMachineChoice("sim"), board->Path());
    EXPECT_FALSE(writer.HasBoard()) << "opened on the first report";
    const uint64_t now = ActivityBoard::MonotonicMicroseconds();

    // Server: one group per socket, so group 1 bit 5 is the sixth processor of socket 1.
    writer.Report(1, 5, 0.5, false, now);
    EXPECT_TRUE(writer.HasBoard());
    // Socket 0 holds processors 0 to 55, so group 1 bit 5 is 56 + 5 = 61.
    EXPECT_NEAR(board->Busy(61, now), 0.5, kStep);
    EXPECT_EQ(board->Traffic(61, now), 0.0);
    // With the memory flag set, the load is written both as busy time and as traffic.
    writer.Report(0, 2, 0.9, true, now);
    EXPECT_NEAR(board->Busy(2, now), 0.9, kStep);
    EXPECT_NEAR(board->Traffic(2, now), 0.9, kStep) << "a memory workload's load is also traffic";

    writer.Report(2, 0, 1.0, true, now);   // no third group
    writer.Report(0, 56, 1.0, true, now);  // socket 0 has 56 processors
    // Only 2 and 61 leave the background. Group 2 and bit 56 were dropped rather than mapped, or
    // group 0 bit 56 would have shown up as processor 56.
    for (int lp = 0; lp < 112; ++lp)
        EXPECT_EQ(board->Busy(lp, now) == kBackground, lp != 2 && lp != 61) << lp;
}

TEST(WorkloadActivityWriterTest, WritesNothingOnTheHostOrWithoutABoard)
{
    auto board = NewBoard(112);
    const uint64_t now = ActivityBoard::MonotonicMicroseconds();
    // A host choice never opens the board. A sim writer whose path is missing opens nothing, but
    // tries the path again on each report.
    platform::sim::WorkloadActivityWriter host(platform::ParseMachineChoice(nullptr), board->Path());
    host.Report(0, 0, 1.0, true, now);
    EXPECT_FALSE(host.HasBoard());
    EXPECT_EQ(board->Busy(0, now), kBackground);

    const auto missing = board->Path().parent_path() / "missing";
    platform::sim::WorkloadActivityWriter orphan(platform::ParseMachineChoice("sim"), missing);
    orphan.Report(0, 0, 1.0, false, now);
    EXPECT_FALSE(orphan.HasBoard());
    // A board that appears later is found by the next report.
    std::filesystem::copy_file(board->Path(), missing);
    orphan.Report(0, 0, 1.0, false, now);
    EXPECT_TRUE(orphan.HasBoard());
}

}  // namespace
