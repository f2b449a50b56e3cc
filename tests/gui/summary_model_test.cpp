/*
 * Checks the summary tree that SummaryModel builds over a simulated system started from a named
 * profile. Groups come as CPU n and Memory n per socket, then PCH. The tests cover each profile's
 * exact row texts, turbo-bin rows, memory rows, per-socket capability registers, that refreshing
 * adds no duplicate rows, point decimals under a comma locale, and an empty tree when there is no
 * system. The fixture helpers find a group by caption, collect the values beside a label, and cut
 * out a run of rows between two labels.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "gui/model/SummaryModel.h"
#include "support/StartedSystemFixture.h"
#include "support/CommaLocale.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

class SummaryModelTest : public StartedSystemFixture {
protected:
    // Starts the simulated system from `profile`, builds the model over it and fills it with one
    // RefreshInfo. Tests that use several profiles call ResetForTests before the next one is
    // started.
    SummaryModel Built(const std::string& profile)
    {
        StartSystem(profile);
        SummaryModel model(&TheSystem());
        model.RefreshInfo();
        return model;
    }
    // A missing group records a failure but returns an empty static row, so callers go on and
    // their checks fail on the missing rows.
    static const SummaryRow& Group(const SummaryModel& model, const std::string& caption)
    {
        for (const SummaryRow& g : model.Groups())
            if (g.label == caption)
                return g;
        ADD_FAILURE() << "no group " << caption;
        static const SummaryRow none;
        return none;
    }
    // Every value shown beside `label` in the group.
    static std::vector<std::string> Values(const SummaryRow& group, const std::string& label)
    {
        std::vector<std::string> values;
        for (const SummaryRow& row : group.children)
            if (row.label == label)
                values.push_back(row.value);
        return values;
    }
    static Rows RowsOf(const SummaryRow& group)
    {
        Rows rows;
        for (const SummaryRow& row : group.children)
            rows.emplace_back(row.label, row.value);
        return rows;
    }
    // The rows from `first` (inclusive) to `last` (exclusive).
    static Rows Slice(const SummaryRow& group, const std::string& first, const std::string& last)
    {
        Rows all = RowsOf(group), slice;
        bool in = false;
        for (const auto& row : all) {
            if (row.first == last)
                break;
            in = in || row.first == first;
            if (in)
                slice.push_back(row);
        }
        return slice;
    }
};

// Group ids are 20 + socket for CPU groups, 30 + socket for Memory groups and 40 for PCH.
TEST_F(SummaryModelTest, GroupsComeInSocketOrderThenTheChipset)
{
    struct Case {
        const char* profile;
        std::vector<std::pair<std::string, int>> groups;
    };
    const std::vector<Case> cases = {
        {"server", {{"CPU 0", 20}, {"Memory 0", 30}, {"CPU 1", 21}, {"Memory 1", 31}, {"PCH", 40}}},
        {"desktop-gfx", {{"CPU 0", 20}, {"Memory 0", 30}, {"PCH", 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SummaryModel model = Built(c.profile);
        std::vector<std::pair<std::string, int>> groups;
        for (const SummaryRow& g : model.Groups()) {
            groups.emplace_back(g.label, g.id);
            EXPECT_EQ(g.value, "");
            // Row ids follow from the group id: 40 keeps 40, 30 and 31 give 120, and 20 and 21
            // give 110. Groups carry no value, and rows have no children.
            const int propertyId = g.id == 40 ? 40 : (g.id >= 30 ? 120 : 110);
            for (const SummaryRow& row : g.children) {
                EXPECT_EQ(row.id, propertyId) << row.label;
                EXPECT_TRUE(row.children.empty());
            }
        }
        EXPECT_EQ(groups, c.groups);
        // Resets the system before the next profile is started.
        SystemHolder::Get().ResetForTests();
    }
}

// Compares the whole CPU 1 group row by row, including the "Turbo Bin" heading with an empty value
// and the indented core-count rows beneath it.
TEST_F(SummaryModelTest, ServerProcessorGroupInOrderWithExactTexts)
{
    SummaryModel model = Built("server");
    const Rows expected = {
        {"CPU Name", "Quorl(R) Simulated CPU socket 1 @ 2.50GHz"},
        {"CPUID", "0x00050654 (Family 6 Model 55 Stepping 4 )"},
        {"PPIN", "0x5C1A00010417A3E9"},
        {"Microcode", "0x0200005E"},
        {"Code Name", "Dravik"},
        {"Segment", "Server"},
        {"Platform ID", "0"},
        {"Production Part", "1"},
        {"OCVOLT Override Disabled", "1"},
        {"Base Frequency", "2500 MHz"},
        {"Minimum Frequency", "1000 MHz"},
        {"Maximum Turbo Frequency", "3800 MHz"},
        {"Uncore Min Frequency", "1200 MHz"},
        {"Uncore Max Frequency", "2400 MHz"},
        {"Number of Physical Cores", "28"},
        {"Number of Logical Cores", "56"},
        {"L2 Cache", "28 x 1024 KB"},
        {"L3 Cache", "39424 KB"},
        {"Twinlane", "Enabled"},
        {"TDP Power", "205 W"},
        {"Power Limit (PL1)", "205 W"},
        {"Power Limit (PL2)", "246 W"},
        {"Tprochot", "92 C"},
        {"TCC Offset", "0"},
        {"T-Control", "10"},
        {"Velocast", "Enabled"},
        {"Turbo Bin", ""},
        {"   Core Count Range: 02", "3800 MHz"},
        {"   Core Count Range: 04", "3700 MHz"},
        {"   Core Count Range: 08", "3500 MHz"},
        {"   Core Count Range: 12", "3300 MHz"},
        {"   Core Count Range: 16", "3100 MHz"},
        {"   Core Count Range: 20", "3000 MHz"},
        {"   Core Count Range: 24", "2800 MHz"},
        {"   Core Count Range: 28", "2800 MHz"},
        {"CAPID0", "0x40000038"},
        {"CAPID1", "0x1ED00F00"},
        {"CAPID2", "0x0000C000"},
        {"CAPID3", "0x7FFFF00F"},
        {"CAPID4", "0x0C000200"},
        {"CAPID5", "0x00000004"},
        {"CAPID6", "0x0FFFFFFF"},
    };
    EXPECT_EQ(RowsOf(Group(model, "CPU 1")), expected);
}

TEST_F(SummaryModelTest, ProfilesShowTheirOwnValues)
{
    struct Case {
        const char* profile;
        const char* group;
        const char* label;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"ws", "CPU 0", "CPU Name", "Quorl(R) Sim Workstation CPU socket 0 @ 3.00GHz"},
        {"ws", "CPU 0", "Code Name", "Ostrel"},
        {"ws", "CPU 0", "Production Part", "0"},
        {"ws", "CPU 0", "OCVOLT Override Disabled", "0"},
        {"ws", "CPU 0", "Base Frequency", "3000 MHz"},
        {"ws", "CPU 0", "Maximum Turbo Frequency", "4300 MHz"},
        {"ws", "CPU 0", "CAPID4", "0x1C000000"},
        {"ws", "PCH", "PCH Device ID", "7A51:EC2F"},
        {"desktop-gfx", "CPU 0", "CPUID", "0x000406E3 (Family 6 Model 4e Stepping 3 )"},
        {"desktop-gfx", "CPU 0", "L2 Cache", "4 x 256 KB"},
        {"desktop-gfx", "CPU 0", "Power Limit (PL2)", "56 W"},
        {"desktop-gfx", "CPU 0", "Tprochot", "100 C"},
        {"desktop-gfx", "PCH", "PCH Stepping", "49"},
        {"legacy-ep", "CPU 1", "CPUID", "0x000306F2 (Family 6 Model 3f Stepping 2 )"},
        {"legacy-ep", "CPU 1", "Minimum Frequency", "1200 MHz"},
        {"legacy-ep", "Memory 1", "Number of DIMMs", "0"},
        {"server", "Memory 0", "Number of DIMMs", "7"},
        {"server", "Memory 1", "Number of DIMMs", "3"},
        {"server", "Memory 0", "MC 0, Chnl 0, Slot 0  - temp_lo", "60 C"},
        {"server", "Memory 0", "MC 0, Chnl 0, Slot 0  - temp_mid", "70 C"},
        {"server", "Memory 0", "MC 0, Chnl 0, Slot 0  - temp_hi", "80 C"},
        {"server", "PCH", "PCH Device ID", "7A51:EC1F"},
        {"server", "PCH", "PCH Stepping", "9"},
        {"server", "PCH", "PCH Thermal Alert LO", "100.0"},
        {"server", "PCH", "PCH Thermal Alert HI", "310.0"},
        {"server", "PCH", "PCH CTRIP", "115.0 C"},
    };
    // Cases are grouped by profile. The system is restarted only when the profile changes, so
    // consecutive cases of one profile read the same model.
    std::string started;
    // Built without a system; the first case assigns it a built model.
    SummaryModel model(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.label);
        if (started != c.profile) {
            SystemHolder::Get().ResetForTests();
            model = Built(c.profile);
            started = c.profile;
        }
        EXPECT_EQ(Values(Group(model, c.group), c.label), std::vector<std::string>{c.value});
    }
}

// Takes the rows from "Turbo Bin" up to "CAPID0", checks that the first is the empty-valued
// heading, and drops that heading before comparing. One active core is written "Core", more are
// written "Cores".
TEST_F(SummaryModelTest, TurboBinsUseCoreCountRangesOrActiveCores)
{
    struct Case {
        const char* profile;
        Rows bins;
    };
    const std::vector<Case> cases = {
        // Stepping 7 of the 0x50650 generation: ranges, one per group of MSR 0x1AE.
        {"ws",
         {{"   Core Count Range: 02", "4300 MHz"}, {"   Core Count Range: 04", "4300 MHz"},
          {"   Core Count Range: 06", "4100 MHz"}, {"   Core Count Range: 08", "4100 MHz"},
          {"   Core Count Range: 10", "4000 MHz"}, {"   Core Count Range: 12", "4000 MHz"},
          {"   Core Count Range: 14", "3900 MHz"}, {"   Core Count Range: 18", "3900 MHz"}}},
        // The 0x406E0 generation counts as Dravik yet lists one row per active core.
        {"desktop-gfx",
         {{"    1 Core Active", "3500 MHz"},
          {"    2 Cores Active", "3300 MHz"},
          {"    3 Cores Active", "3200 MHz"},
          {"    4 Cores Active", "3100 MHz"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SummaryModel model = Built(c.profile);
        Rows bins = Slice(Group(model, "CPU 0"), "Turbo Bin", "CAPID0");
        ASSERT_FALSE(bins.empty());
        EXPECT_EQ(bins.front(), (std::pair<std::string, std::string>{"Turbo Bin", ""}));
        bins.erase(bins.begin());
        EXPECT_EQ(bins, c.bins);
        SystemHolder::Get().ResetForTests();
    }
}

// legacy-ep lists 12 active-core rows. bins[7] is the eighth row, "8 Cores Active". From the ninth
// core on, the frequency comes from a second register: the seeded byte of 2 shows as 200 MHz.
TEST_F(SummaryModelTest, ActiveCoreBinsReadTheSecondRegisterFromTheNinthCore)
{
    SummaryModel model = Built("legacy-ep");
    const Rows bins = Slice(Group(model, "CPU 0"), "    1 Core Active", "CAPID0");
    ASSERT_EQ(bins.size(), 12u);
    EXPECT_EQ(bins[7], (std::pair<std::string, std::string>{"    8 Cores Active", "2900 MHz"}));
    // Byte 0 of MSR 0x1AE, which this profile seeds with its first core-group size of 2.
    EXPECT_EQ(bins[8], (std::pair<std::string, std::string>{"    9 Cores Active", "200 MHz"}));
    EXPECT_EQ(bins[11].first, "    12 Cores Active");
}

// Edits the legacy-ep profile to one socket of 20 cores before FinishLayout and installs it. The
// rows still stop at "18 Cores Active" although 20 physical cores are reported.
TEST_F(SummaryModelTest, ActiveCoreBinsStopAtEighteenCores)
{
    auto profile = platform::sim::FindProfile("legacy-ep");
    ASSERT_TRUE(profile);
    profile->sockets = 1;
    profile->coresPerSocket = 20;
    profile->processors.clear();
    platform::sim::FinishLayout(*profile);
    InstallProfile(std::move(*profile));
    SystemHolder::Get().ResetForTests();
    ASSERT_TRUE(SystemHolder::Get().StartSystem(true, true));
    SummaryModel model(&TheSystem());
    model.RefreshInfo();
    ASSERT_EQ(Values(Group(model, "CPU 0"), "Number of Physical Cores"), std::vector<std::string>{"20"});
    const Rows bins = Slice(Group(model, "CPU 0"), "    1 Core Active", "CAPID0");
    ASSERT_EQ(bins.size(), 18u);
    EXPECT_EQ(bins.back().first, "    18 Cores Active");
}

// Each DIMM adds three threshold rows, between the DIMM count and the total. The server profile's
// 7 and 3 DIMMs give 2 + 21 = 23 and 2 + 9 = 11 rows.
TEST_F(SummaryModelTest, MemoryGroupListsThresholdsOfEveryDimmAndTheTotal)
{
    SummaryModel model = Built("server");
    // One or more digits, a point, one digit and " GB", so a comma decimal would not match.
    const std::regex total(R"(\d+\.\d GB)");
    for (const char* caption : {"Memory 0", "Memory 1"}) {
        SCOPED_TRACE(caption);
        const SummaryRow& g = Group(model, caption);
        ASSERT_GE(g.children.size(), 2u);
        EXPECT_EQ(g.children.front().label, "Number of DIMMs");
        const int dimms = std::stoi(g.children.front().value);
        EXPECT_EQ(g.children.size(), 2u + 3u * static_cast<size_t>(dimms));
        EXPECT_EQ(g.children.back().label, "Total System Memory");
        EXPECT_TRUE(std::regex_match(g.children.back().value, total)) << g.children.back().value;
    }
}

// The writes reach only socket 1's registers; socket 0 keeps the profile values. 0x84 + 4 × 4 is
// the dword for CAPID4. Socket 1's new CAPID4, 0x0C000000, lacks the 0x200 bit that 0x0C000200
// has, and its "OCVOLT Override Disabled" row turns from 1 to 0.
TEST_F(SummaryModelTest, EachProcessorGroupShowsItsOwnSocketsCapabilityRegisters)
{
    StartSystem("server");
    // Socket 1's capability registers sit on its own bus: CAPID0 changed, CAPID4 without bit 9.
    machine->SetPciDword(0x85, 30, 3, 0x84, 0x12345678);
    machine->SetPciDword(0x85, 30, 3, 0x84 + 4 * 4, 0x0C000000);
    SummaryModel model(&TheSystem());
    model.RefreshInfo();
    struct Case {
        const char* group;
        const char* ocvolt;
        const char* capid0;
        const char* capid4;
    };
    for (const Case& c : {Case{"CPU 0", "1", "0x40000038", "0x0C000200"}, Case{"CPU 1", "0", "0x12345678", "0x0C000000"}}) {
        SCOPED_TRACE(c.group);
        const SummaryRow& g = Group(model, c.group);
        EXPECT_EQ(Values(g, "OCVOLT Override Disabled"), std::vector<std::string>{c.ocvolt});
        EXPECT_EQ(Values(g, "CAPID0"), std::vector<std::string>{c.capid0});
        EXPECT_EQ(Values(g, "CAPID4"), std::vector<std::string>{c.capid4});
    }
}

// Refreshing twice must keep five groups and the same row count. After PL1 is set to 150 W on
// socket 0, one more refresh changes that row in place for CPU 0 only, while CPU 1 still shows 205
// W.
TEST_F(SummaryModelTest, RefreshShowsANewPowerLimitOnceAndNoRowTwice)
{
    StartSystem("server");
    SummaryModel model(&TheSystem());
    model.RefreshInfo();
    model.RefreshInfo();
    ASSERT_EQ(model.Groups().size(), 5u);
    const size_t cpuRows = Group(model, "CPU 0").children.size();

    ASSERT_TRUE(TheSystem().GetCPUSampler(0)->GetCPU()->WritePL1(150));
    model.RefreshInfo();
    ASSERT_EQ(model.Groups().size(), 5u);
    EXPECT_EQ(Group(model, "CPU 0").children.size(), cpuRows);
    EXPECT_EQ(Values(Group(model, "CPU 0"), "Power Limit (PL1)"), std::vector<std::string>{"150 W"});
    EXPECT_EQ(Values(Group(model, "CPU 1"), "Power Limit (PL1)"), std::vector<std::string>{"205 W"});
}

// The model is built inside the block while `comma` is alive and read after the block ends. The
// optional lets the model outlive that scope.
TEST_F(SummaryModelTest, NumbersKeepTheirPointInACommaLocale)
{
    // Built under the comma locale, checked back in the C locale.
    std::optional<SummaryModel> built;
    {
        const CommaLocale comma;
        KLF_NEED_COMMA_LOCALE(comma);
        built.emplace(Built("server"));
    }
    const SummaryModel& model = *built;
    EXPECT_EQ(Values(Group(model, "PCH"), "PCH Thermal Alert LO"), std::vector<std::string>{"100.0"});
    EXPECT_EQ(Values(Group(model, "PCH"), "PCH CTRIP"), std::vector<std::string>{"115.0 C"});
    const std::vector<std::string> total = Values(Group(model, "Memory 0"), "Total System Memory");
    ASSERT_EQ(total.size(), 1u);
    EXPECT_TRUE(std::regex_match(total[0], std::regex(R"(\d+\.\d GB)"))) << total[0];
}

// With no system, RefreshInfo leaves the model with no groups.
TEST(SummaryModelWithoutHardwareTest, StaysEmpty)
{
    SummaryModel model(nullptr);
    model.RefreshInfo();
    EXPECT_TRUE(model.Groups().empty());
}

}  // namespace
