/*
 * Tests the CPU and memory configuration sheets on the started server system. Each sheet loads a
 * CTestConfig into a General page plus one page per socket; SelectPage and Ok check the current
 * page's fields, and Ok stores only the pages that were shown. A failure comes back with its page,
 * control id and message and keeps the sheet on the failing page, while an empty result means
 * success. RecordingCheck replaces the field validator so that tests see each range the sheets ask
 * for, and Snapshot flattens the stored configuration into text so that whole-config equality is
 * one comparison. Power limits go to each socket's package power-limit register and are counted
 * through recorded write requests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/TestConfig.h"
#include "gui/model/ConfigSheetCoreTree.h"
#include "gui/model/ConfigSheetParts.h"
#include "gui/model/CpuConfigSheet.h"
#include "gui/model/MemConfigSheet.h"
#include "platform/DriverRequests.h"
#include "platform/RegisterAddresses.h"
#include "support/StartedSystemFixture.h"

namespace {

// Stands in for the program's field validator: the message names the rule that failed.
struct RecordingCheck {
    // Every range passed to the check, in call order, so tests can assert on the limits the sheets
    // asked for.
    std::vector<FieldRange> ranges;
    FieldCheck Callable()
    {
        // Rules are checked in order: length, then integer parse, then range. For example, "1000"
        // with maxChars 3 is too long before its range is looked at, "1x" leaves end on 'x' so it
        // is not an integer, and "" passes the length test but fails as not an integer. Returning
        // an empty string means the text passed.
        return [this](const std::string& text, const FieldRange& range) -> std::string {
            ranges.push_back(range);
            if (static_cast<int>(text.size()) > range.maxChars)
                return "too long";
            char* end = nullptr;
            const long value = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0')
                return "not an integer";
            if (value < range.min || value > range.max)
                return "out of range";
            return {};
        };
    }
};

// Everything the sheets may store, as one comparable text.
std::string Snapshot(const CTestConfig& c)
{
    std::string s;
    char line[160];
    // snprintf truncates to the 160-byte buffer, so a very long pmem path would be cut short in
    // the snapshot.
    std::snprintf(line, sizeof line, "uncore %d pl %d %d block %d user %d pmem %d\n", c.m_bUncoreInTdpTest,
                  c.m_nPowerLimit1, c.m_nPowerLimit2, c.m_nMemBlockSizeMB, c.m_nUserBlockSizeMB, c.m_nPmemFileSizeMB);
    s += line;
    for (const CSocketTestConfig& socket : c.m_sockets) {
        std::snprintf(line, sizeof line, "socket %d cpu %d mem %d levels %d %d path %s cores", socket.m_nSocket,
                      socket.m_bCpuSelected, socket.m_bMemSelected, socket.m_nCpuPowerLevel, socket.m_nMemPowerLevel,
                      socket.m_strPmemPath.c_str());
        s += line;
        // Each core adds three digits for its cpu, mem and pmem flags, e.g. " 101" for a core with
        // memory deselected.
        for (const CCoreTestConfig& core : socket.m_cores)
            s += " " + std::to_string(core.m_bCpuSelected) + std::to_string(core.m_bMemSelected) +
                 std::to_string(core.m_bPmemSelected);
        s += "\n";
    }
    return s;
}

class ConfigSheetTest : public StartedSystemFixture {
protected:
    void SetUp() override
    {
        StartSystem("server");
        // Fills the per-socket defaults from the started system; the server profile gives two
        // sockets of 28 cores each.
        config.BuildSocketDefaults();
    }
    // Values away from the defaults, each one the sheets can show and store unchanged.
    void SetNonDefaults()
    {
        config.m_bUncoreInTdpTest = 1;
        config.m_nMemBlockSizeMB = 128;
        config.m_nUserBlockSizeMB = 300;
        config.m_nPmemFileSizeMB = 5000;
        CSocketTestConfig& s1 = config.m_sockets[1];
        s1.m_bCpuSelected = 0;
        s1.m_bMemSelected = 0;
        s1.m_nCpuPowerLevel = 80;
        s1.m_nMemPowerLevel = 60;
        s1.m_strPmemPath = "/data/pmem1";
        for (size_t k = 0; k < s1.m_cores.size(); k += 3) {
            s1.m_cores[k].m_bCpuSelected = 0;
            s1.m_cores[k + 1].m_bMemSelected = 0;
            s1.m_cores[k + 2].m_bPmemSelected = 0;
        }
    }
    size_t WriteRequests() const
    {
        size_t n = 0;
        for (const auto& r : machine->RecordedRequests())
            n += r.code == platform::driver::kWriteMsr;
        return n;
    }
    // Socket s's package power-limit register.
    uint64_t PowerLimitRegister(unsigned s)
    {
        // Reads the register through the first logical processor of the socket's CPU.
        const int lp = TheSystem().GetCPUSampler(s)->GetCPU()->GetLogicalProcessor(0);
        return machine->GetMsr(lp, msr::kPackagePowerLimit);
    }
    double Pl(unsigned s, int which)
    {
        CPU& cpu = *TheSystem().GetCPUSampler(s)->GetCPU();
        // which 1 reads PL1, and any other value reads PL2.
        return which == 1 ? cpu.ReadPL1() : cpu.ReadPL2();
    }

    CTestConfig config;
    RecordingCheck check;
};

TEST(PowerLevelListTest, LevelsMapToEntriesAndBack)
{
    // The six entries step down by 10 % from 100 %, padded to the same width.
    const std::vector<std::string> texts = {"100 %", " 90 %", " 80 %", " 70 %", " 60 %", " 50 %"};
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(kPowerLevels[i].text, texts[i]);
    struct Case {
        int stored;
        int index;
        int shownBack;
    };
    // A listed percent maps to its index and back; an unlisted value such as 75 or 0 falls to
    // index 0 and so reads back as 100.
    for (const Case& c : {Case{100, 0, 100}, Case{90, 1, 90}, Case{70, 3, 70}, Case{50, 5, 50}, Case{75, 0, 100},
                          Case{0, 0, 100}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(SelectPowerLevel(c.stored), c.index);
        EXPECT_EQ(GetSelectedPowerLevel(SelectPowerLevel(c.stored)), c.shownBack);
    }
    // Indexes outside 0..5, both -1 and 6, read back as 100.
    EXPECT_EQ(GetSelectedPowerLevel(-1), 100) << "no selection";
    EXPECT_EQ(GetSelectedPowerLevel(6), 100);
    EXPECT_EQ(CoreItemText(7), " Core 7");
}

TEST(CoreTreeTest, TreeShowsTheWorkingCopiesAndGivesBackTheUsersClicks)
{
    OptionsTreeModel tree;
    std::vector<int> cores = {1, 0, 1};
    // The group holds one child per entry, so {1, 0, 1} leaves it mixed.
    const auto group = FillCoreTree(tree, cores);
    ASSERT_EQ(tree.Children(group).size(), 3u);
    EXPECT_EQ(tree.Text(group), "Check this to select all cores");
    EXPECT_EQ(tree.Text(tree.Children(group)[1]), " Core 1");
    EXPECT_TRUE(tree.IsMixed(group));

    // Click returns whether the click was taken. Clicking a mixed group clears every core, and
    // clicking the third child then sets only that one.
    ASSERT_TRUE(tree.Click(group));  // a mixed group clears
    ReadCoreTree(tree, group, cores);
    EXPECT_EQ(cores, (std::vector<int>{0, 0, 0}));
    ASSERT_TRUE(tree.Click(tree.Children(group)[2]));
    ReadCoreTree(tree, group, cores);
    EXPECT_EQ(cores, (std::vector<int>{0, 0, 1}));

    // Refilling reuses the same group handle. Count 3 is the group plus its two children, all on,
    // so the group is on and not mixed.
    EXPECT_EQ(FillCoreTree(tree, {1, 1}), group) << "filling again starts from an empty tree";
    EXPECT_EQ(tree.Count(), 3u);
    EXPECT_TRUE(tree.IsOn(group));
    EXPECT_FALSE(tree.IsMixed(group));
}

TEST_F(ConfigSheetTest, SheetsNameTheirTabsPerSocket)
{
    // The 4 is the test index, the value CpuSocketPageShowsPowerAndCoresForCoreTestsOnly varies.
    // Page 0 is General, each socket adds one page, and the current page starts at 0.
    CpuConfigSheet cpu(config, &TheSystem(), 4, check.Callable());
    MemConfigSheet mem(config, &TheSystem(), check.Callable());
    std::vector<std::string> cpuTabs, memTabs;
    for (size_t p = 0; p < cpu.PageCount(); ++p)
        cpuTabs.push_back(cpu.TabText(p));
    for (size_t p = 0; p < mem.PageCount(); ++p)
        memTabs.push_back(mem.TabText(p));
    EXPECT_EQ(cpuTabs, (std::vector<std::string>{"General", "CPU_0", "CPU_1"}));
    EXPECT_EQ(memTabs, (std::vector<std::string>{"General", "MEM_0", "MEM_1"}));
    // Socket pages copy their socket's cores, 28 in the server profile.
    EXPECT_EQ(cpu.SocketPage(1).m_cores.size(), 28u);
    EXPECT_EQ(mem.SocketPage(1).m_pmemCores.size(), 28u);
    EXPECT_EQ(cpu.CurrentPage(), 0u);
}

TEST_F(ConfigSheetTest, LoadAndStoreOfEveryPageLeavesTheConfigurationUnchanged)
{
    SetNonDefaults();
    const std::string before = Snapshot(config);
    {
        // Showing every socket page and then pressing Ok must succeed and store back exactly what
        // was loaded.
        CpuConfigSheet sheet(config, &TheSystem(), 4, check.Callable());
        for (size_t p = 1; p < sheet.PageCount(); ++p)
            ASSERT_FALSE(sheet.SelectPage(p));
        ASSERT_FALSE(sheet.Ok());
    }
    EXPECT_EQ(Snapshot(config), before);
    {
        MemConfigSheet sheet(config, &TheSystem(), check.Callable());
        for (size_t p = 1; p < sheet.PageCount(); ++p)
            ASSERT_FALSE(sheet.SelectPage(p));
        ASSERT_FALSE(sheet.Ok());
    }
    EXPECT_EQ(Snapshot(config), before);
}

TEST_F(ConfigSheetTest, OnlyShownPagesStore)
{
    const std::string before = Snapshot(config);
    {
        CpuConfigSheet sheet(config, &TheSystem(), 4, check.Callable());
        // Socket 1's page is edited but never shown, so Ok must drop these edits; socket 0's page
        // is shown through SelectPage(1), and its power index 2 stores 80.
        sheet.SocketPage(1).m_selected = false;
        sheet.SocketPage(1).m_cores.assign(28, 0);
        ASSERT_FALSE(sheet.SelectPage(1));
        sheet.SocketPage(0).m_powerLevelIndex = 2;
        ASSERT_FALSE(sheet.Ok());
    }
    EXPECT_EQ(config.m_sockets[0].m_nCpuPowerLevel, 80);
    // Undoing the one shown change makes the rest compare equal to the snapshot.
    config.m_sockets[0].m_nCpuPowerLevel = 100;
    EXPECT_EQ(Snapshot(config), before) << "CPU_1 was never shown";
    {
        MemConfigSheet sheet(config, &TheSystem(), check.Callable());
        // General is the current page from the start, so its block index 0 is stored as 16 MB.
        // MEM_0's deselection is dropped because page 1 is skipped, while page 2 is shown before
        // its path is set.
        sheet.General().m_blockSizeIndex = 0;
        sheet.SocketPage(0).m_selected = false;
        ASSERT_FALSE(sheet.SelectPage(2));
        sheet.SocketPage(1).m_pmemPath = "/data/b";
        ASSERT_FALSE(sheet.Ok());
    }
    EXPECT_EQ(config.m_nMemBlockSizeMB, 16) << "General is shown first";
    EXPECT_EQ(config.m_sockets[0].m_bMemSelected, 1) << "MEM_0 was never shown";
    EXPECT_EQ(config.m_sockets[1].m_strPmemPath, "/data/b");
}

TEST_F(ConfigSheetTest, CpuSocketPageShowsPowerAndCoresForCoreTestsOnly)
{
    struct Case {
        int test;
        bool coreTest;
    };
    // Tests 3, 4 and 5 are the core tests: their socket page lists six power levels and core
    // items, while the others list none and have no power selection.
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true}, Case{4, true}, Case{5, true},
                          Case{6, false}, Case{7, false}}) {
        SCOPED_TRACE(c.test);
        CTestConfig stored;
        stored.BuildSocketDefaults();
        // 75 is not a listed level, so core tests select index 0 and store it back as 100, while
        // other tests leave 75 alone.
        stored.m_sockets[0].m_nCpuPowerLevel = 75;
        CpuConfigSheet sheet(stored, &TheSystem(), c.test, check.Callable());
        CpuConfigSocketPage& page = sheet.SocketPage(0);
        EXPECT_EQ(page.PowerLevelTexts().size(), c.coreTest ? 6u : 0u);
        EXPECT_EQ(page.HasCoreItems(), c.coreTest);
        EXPECT_EQ(page.m_powerLevelIndex, c.coreTest ? 0 : -1) << "75 shows as the first entry";

        // Ticking and unticking the socket.
        for (bool selected : {false, true}) {
            page.m_selected = selected;
            EXPECT_EQ(page.IsCoreTreeEnabled(), selected);
            EXPECT_EQ(page.IsPowerLevelEnabled(), selected && c.coreTest);
        }

        // Page 1 is shown, so every test stores its socket deselection, but only core tests, which
        // show core items, store the cleared core 3.
        ASSERT_FALSE(sheet.SelectPage(1));
        page.m_selected = false;
        page.m_cores[3] = 0;
        ASSERT_FALSE(sheet.Ok());
        const CSocketTestConfig& s0 = stored.m_sockets[0];
        EXPECT_EQ(s0.m_bCpuSelected, 0);
        EXPECT_EQ(s0.m_nCpuPowerLevel, c.coreTest ? 100 : 75);
        EXPECT_EQ(s0.m_cores[3].m_bCpuSelected, c.coreTest ? 0 : 1);
    }
}

TEST_F(ConfigSheetTest, OkWritesOnlyTheLimitsTheUserChangedToTheirOwnSocket)
{
    // Socket 0 runs with fractional limits: 165.875 W and 200.5 W.
    const int lp0 = TheSystem().GetCPUSampler(0)->GetCPU()->GetLogicalProcessor(0);
    // The low four bits of the RAPL unit register give the power unit as a power of two, so
    // raw(watts) is watts * 2^units; with units 3, for example, 165.875 W becomes 1327.
    const int units = static_cast<int>(machine->GetMsr(lp0, msr::kRaplUnit) & 0xF);
    const auto raw = [units](double watts) { return static_cast<uint64_t>(std::ldexp(watts, units)); };
    // Keeps every bit except the two 15-bit limit fields, PL1 at bit 0 and PL2 at bit 32, then
    // writes 200.5 W and 165.875 W into them.
    const uint64_t others = machine->GetMsr(lp0, msr::kPackagePowerLimit) & ~((0x7FFFull << 32) | 0x7FFFull);
    machine->SetMsr(lp0, msr::kPackagePowerLimit, others | (raw(200.5) << 32) | raw(165.875));
    config.BuildSocketDefaults();
    // The stored limit drops the fraction, so 165.875 W becomes 165.
    ASSERT_EQ(config.m_nPowerLimit1, 165);

    struct Case {
        const char* name;
        unsigned socket;
        int which;  // 1 or 2; 0: nothing changed
        const char* text;
        size_t writes;
    };
    // Cases run in order on the same machine and config, so each one reads the registers and
    // stored limits the previous case left; typing the loaded value again must not count as a
    // change.
    const std::vector<Case> cases = {
        {"nothing changed", 0, 0, "", 0},
        {"same value typed again", 0, 1, "165", 0},
        {"PL1 of socket 0", 0, 1, "150", 1},
        {"PL2 of socket 1", 1, 2, "240", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t register0 = PowerLimitRegister(0), register1 = PowerLimitRegister(1);
        const int storedPl1 = config.m_nPowerLimit1, storedPl2 = config.m_nPowerLimit2;
        CpuConfigSheet sheet(config, &TheSystem(), 1, check.Callable());
        ASSERT_EQ(sheet.General().m_limits.size(), 2u);
        EXPECT_EQ(sheet.General().m_limits[0].pl1Text, std::to_string(storedPl1));
        // Socket 1's PL2 text comes from its own processor's PL2, truncated to an integer.
        EXPECT_EQ(sheet.General().m_limits[1].pl2Text, std::to_string(static_cast<int>(Pl(1, 2))))
            << "other sockets start from their own processors";
        if (c.which == 1)
            sheet.General().m_limits[c.socket].pl1Text = c.text;
        else if (c.which == 2)
            sheet.General().m_limits[c.socket].pl2Text = c.text;
        // Recording covers only Ok, so the count is the number of MSR writes Ok made.
        machine->SetRecordRequests(true);
        ASSERT_FALSE(sheet.Ok());
        EXPECT_EQ(WriteRequests(), c.writes);
        machine->SetRecordRequests(false);
        for (unsigned s : {0u, 1u}) {
            SCOPED_TRACE(s);
            const uint64_t before = s == 0 ? register0 : register1;
            if (c.writes == 0 || s != c.socket) {
                EXPECT_EQ(PowerLimitRegister(s), before);
                continue;
            }
            EXPECT_EQ(Pl(s, c.which), std::stod(c.text));
            // Masks out the field that was written, so the other limit's bits, fraction included,
            // must match the register as it was before Ok.
            const uint64_t untouched = c.which == 1 ? ~0x7FFFull : ~(0x7FFFull << 32);
            EXPECT_EQ(PowerLimitRegister(s) & untouched, before & untouched) << "the other limit keeps its fraction";
        }
        // Socket 0's limits are the stored ones.
        EXPECT_EQ(config.m_nPowerLimit1, c.which == 1 && c.socket == 0 ? std::stoi(c.text) : storedPl1);
        EXPECT_EQ(config.m_nPowerLimit2, storedPl2);
    }
    // After every case, socket 0's PL2 still holds its fraction, since no case wrote it.
    EXPECT_EQ(Pl(0, 2), 200.5);
}

TEST_F(ConfigSheetTest, BadPowerLimitKeepsTheSheetOnTheGeneralPageAndStoresNothing)
{
    const std::string before = Snapshot(config);
    CpuConfigSheet sheet(config, &TheSystem(), 4, check.Callable());
    struct Case {
        unsigned socket;
        bool pl2;
        const char* text;
        int controlId;
        const char* message;
    };
    // 1079 and 1080 are the control ids the sheet reports for the PL1 and PL2 fields; each bad
    // text fails on the first RecordingCheck rule it breaks.
    for (const Case& c : {Case{0, false, "0", 1079, "out of range"}, Case{0, true, "1000", 1080, "too long"},
                          Case{1, false, "x", 1079, "not an integer"}}) {
        SCOPED_TRACE(c.text);
        CpuConfigGeneralPage::SocketLimits& limits = sheet.General().m_limits[c.socket];
        const std::string good = c.pl2 ? limits.pl2Text : limits.pl1Text;
        (c.pl2 ? limits.pl2Text : limits.pl1Text) = c.text;
        // Leaving the page and pressing Ok must both fail with the same page, control and message,
        // and must leave the sheet on General.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto failure = attempt == 0 ? sheet.SelectPage(2) : sheet.Ok();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->page, 0u);
            EXPECT_EQ(failure->controlId, c.controlId);
            EXPECT_EQ(failure->message, c.message);
            EXPECT_EQ(sheet.CurrentPage(), 0u);
        }
        (c.pl2 ? limits.pl2Text : limits.pl1Text) = good;
    }
    EXPECT_EQ(Snapshot(config), before);
    // Every limit field was checked against 1..999 with at most three characters.
    for (const FieldRange& range : check.ranges) {
        EXPECT_EQ(range.min, 1);
        EXPECT_EQ(range.max, 999);
        EXPECT_EQ(range.maxChars, 3);
    }
    // With all texts good again, both leaving the page and Ok succeed.
    ASSERT_FALSE(sheet.SelectPage(2));
    EXPECT_FALSE(sheet.Ok());
}

TEST_F(ConfigSheetTest, SharedValidatorGivesTheFieldsTheirMessages)
{
    // IntegerFieldValidator supplies the user-facing messages; the memory user block size uses
    // 1..130000 with 6 characters, and the limits use 1..999 with 3.
    CpuConfigSheet cpu(config, &TheSystem(), 4, IntegerFieldValidator());
    MemConfigSheet mem(config, &TheSystem(), IntegerFieldValidator());
    struct Case {
        bool memory;
        bool pl2;
        const char* text;
        const char* message;
    };
    for (const Case& c : {Case{false, false, "0", "Enter an integer between 1 and 999."},
                          Case{false, true, "1000", "Enter no more than 3 characters."},
                          Case{false, false, "1x", "Enter an integer."},
                          Case{true, false, "130001", "Enter an integer between 1 and 130000."},
                          Case{true, false, "1234567", "Enter no more than 6 characters."}}) {
        SCOPED_TRACE(c.text);
        // This is a reference into the sheet's page, so assigning the bad text and then the saved
        // good text edits the sheet directly.
        std::string& field = c.memory ? mem.General().m_userBlockText
                                       : (c.pl2 ? cpu.General().m_limits[0].pl2Text : cpu.General().m_limits[0].pl1Text);
        const std::string good = field;
        field = c.text;
        const auto failure = c.memory ? mem.SelectPage(1) : cpu.SelectPage(1);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, c.message);
        field = good;
    }
    EXPECT_FALSE(cpu.Ok());
    EXPECT_FALSE(mem.Ok());
}

TEST_F(ConfigSheetTest, CpuSheetWithoutHardwareDisablesTheLimitsAndStillCloses)
{
    CTestConfig stored;  // no hardware model: no sockets, limits 0
    // A null system leaves only the General page, with its limit controls disabled; Ok still
    // stores the uncore flag and keeps PL1 at 0.
    CpuConfigSheet sheet(stored, nullptr, 4, check.Callable());
    EXPECT_EQ(sheet.PageCount(), 1u);
    EXPECT_FALSE(sheet.General().AreControlsEnabled());
    sheet.General().m_uncoreInTdp = true;
    EXPECT_FALSE(sheet.Ok()) << "limits nobody can edit are not checked";
    EXPECT_EQ(stored.m_bUncoreInTdpTest, 1);
    EXPECT_EQ(stored.m_nPowerLimit1, 0);
}

TEST_F(ConfigSheetTest, MemoryGeneralPageSizes)
{
    struct Case {
        int storedBlock;
        int blockIndex;
        bool userEnabled;
        int storedPmem;
        int pmemIndex;
        int pmemBack;
    };
    // Listed block sizes map to their index (16 to 0, 64 to 2, 1024 to 6), and an unlisted 100
    // selects index 7, the entry that enables the user size. Pmem sizes 1000, 5000 and 10000 map
    // to 0, 2 and 3, while the unlisted 3000 falls to index 1 and reads back as 2000.
    for (const Case& c : {Case{16, 0, false, 1000, 0, 1000}, Case{1024, 6, false, 10000, 3, 10000},
                          Case{100, 7, true, 3000, 1, 2000}, Case{64, 2, false, 5000, 2, 5000}}) {
        SCOPED_TRACE(c.storedBlock);
        config.m_nMemBlockSizeMB = c.storedBlock;
        config.m_nPmemFileSizeMB = c.storedPmem;
        MemConfigGeneralPage page(config);
        EXPECT_EQ(page.m_blockSizeIndex, c.blockIndex);
        EXPECT_EQ(page.IsUserBlockEnabled(), c.userEnabled);
        EXPECT_EQ(page.m_pmemSizeIndex, c.pmemIndex);
        EXPECT_EQ(page.GetSelectedPmemFileSize(), c.pmemBack);
        EXPECT_EQ(page.GetSelectedBlockSize(), c.blockIndex == 7 ? 100 : c.storedBlock);
    }
    MemConfigGeneralPage page(config);
    // No selection reads as the defaults: 16 MB blocks and 2000 MB pmem files.
    page.m_blockSizeIndex = -1;
    EXPECT_EQ(page.GetSelectedBlockSize(), 16) << "no selection";
    page.m_pmemSizeIndex = -1;
    EXPECT_EQ(page.GetSelectedPmemFileSize(), 2000);
}

TEST_F(ConfigSheetTest, ChoosingAListedBlockSizeStillStoresTheUserSize)
{
    config.m_nMemBlockSizeMB = 100;
    config.m_nUserBlockSizeMB = 100;
    MemConfigSheet sheet(config, &TheSystem(), check.Callable());
    EXPECT_TRUE(sheet.General().IsUserBlockEnabled());
    // Picking a listed size disables the user edit, but Ok still stores its text as the user size
    // alongside the listed 64 MB.
    sheet.General().m_blockSizeIndex = 2;
    EXPECT_FALSE(sheet.General().IsUserBlockEnabled());
    sheet.General().m_userBlockText = "250";
    ASSERT_FALSE(sheet.Ok());
    EXPECT_EQ(config.m_nMemBlockSizeMB, 64);
    EXPECT_EQ(config.m_nUserBlockSizeMB, 250);
}

TEST_F(ConfigSheetTest, BadUserBlockSizeIsRefusedEvenWhenItsEditIsDisabled)
{
    const std::string before = Snapshot(config);
    MemConfigSheet sheet(config, &TheSystem(), check.Callable());
    ASSERT_FALSE(sheet.General().IsUserBlockEnabled());
    // Ok checks the user size even though its edit is disabled. Seven characters fail as too long
    // before the range check, and the others fail as out of range, all on control 1065.
    for (const char* text : {"0", "130001", "1234567"}) {
        SCOPED_TRACE(text);
        sheet.General().m_userBlockText = text;
        const auto failure = sheet.Ok();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->controlId, 1065);
        EXPECT_EQ(failure->message, std::string(text).size() > 6 ? "too long" : "out of range");
    }
    EXPECT_EQ(Snapshot(config), before);
    EXPECT_EQ(check.ranges.back().min, 1);
    EXPECT_EQ(check.ranges.back().max, 130000);
    EXPECT_EQ(check.ranges.back().maxChars, 6);
}

TEST_F(ConfigSheetTest, MemorySocketPageEnablesTreesAndPowerWithTheSocket)
{
    // An empty stored folder shows kDefaultPmemPath, and 70 % selects index 3.
    config.m_sockets[1].m_strPmemPath = "";
    config.m_sockets[1].m_nMemPowerLevel = 70;
    MemConfigSheet sheet(config, &TheSystem(), check.Callable());
    MemConfigSocketPage& page = sheet.SocketPage(1);
    EXPECT_EQ(page.m_pmemPath, kDefaultPmemPath) << "an empty stored folder shows the default";
    EXPECT_EQ(page.m_powerLevelIndex, 3);
    EXPECT_EQ(MemConfigSocketPage::PowerLevelTexts().size(), 6u);
    // The trees and the power list follow the socket tick, while the pmem folder stays editable
    // either way.
    for (bool selected : {false, true}) {
        page.m_selected = selected;
        EXPECT_EQ(page.AreCoreTreesEnabled(), selected);
        EXPECT_EQ(page.IsPowerLevelEnabled(), selected);
        EXPECT_TRUE(page.IsPmemPathEnabled());
    }
}

TEST_F(ConfigSheetTest, EmptyPmemFolderIsRefusedOnItsPageAndNeverStored)
{
    config.m_sockets[1].m_strPmemPath = "/data/pmem1";
    const std::string before = Snapshot(config);
    MemConfigSheet sheet(config, &TheSystem(), check.Callable());
    // Page 2 is shown first so that its folder is the one checked; both Ok and leaving the page
    // then fail on control 1092 and keep the sheet on page 2.
    ASSERT_FALSE(sheet.SelectPage(2));
    sheet.SocketPage(1).m_pmemPath.clear();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto failure = attempt == 0 ? sheet.Ok() : sheet.SelectPage(1);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->page, 2u);
        EXPECT_EQ(failure->controlId, 1092);
        EXPECT_EQ(failure->message, "Enter the folder for the Pmem files.");
        EXPECT_EQ(sheet.CurrentPage(), 2u) << "the sheet stays on the page of the empty folder";
    }
    EXPECT_EQ(Snapshot(config), before);

    // Once a folder is given again, Ok stores it.
    sheet.SocketPage(1).m_pmemPath = "/data/pmem2";
    ASSERT_FALSE(sheet.Ok());
    EXPECT_EQ(config.m_sockets[1].m_strPmemPath, "/data/pmem2");
}

}  // namespace
