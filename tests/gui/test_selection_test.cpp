/*
 * Checks the fixed entry lists of the test selection boxes and the default core counts each combo
 * gets from the configured fractions, wrapped by the core count.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/TestConfig.h"
#include "gui/model/TestSelection.h"

namespace {

TEST(TestSelectionTest, ListsHoldTheirEntriesInOrder)
{
    EXPECT_EQ(CpuTestEntries(), (std::vector<std::string>{"1. TDP", "2. nTDP", "3. Core Non-AVX", "4. Core AVX2.0",
                                                          "5. Core AVX-512", "6. Pmax", "7. Pmax.App"}));
    EXPECT_EQ(MemTestEntries(), (std::vector<std::string>{"1. Seq Read", "2. Seq Write", "3. Seq Read/Write"}));
    EXPECT_EQ(PmemTestEntries(), (std::vector<std::string>{"1. AD Read", "2. AD Write"}));
    EXPECT_EQ(ComboTestEntries(),
              (std::vector<std::string>{"1. CoreNAv+MemRd", "2. CoreNAv+MemRd+PmemWr", "3. MemRd+PmemWr",
                                        "4. MemRd+PmemRd ", "5. MemWr+PmemWr ", "6. MemWr+PmemRd "}));
    // One entry per count from 0 up to the maximum, so a maximum of 28 gives 29 entries and 0
    // gives just "0".
    const auto cores = CoreCountEntries(28);
    ASSERT_EQ(cores.size(), 29u);
    for (size_t i = 0; i < cores.size(); ++i)
        EXPECT_EQ(cores[i], std::to_string(i)) << "entry index equals the count";
    EXPECT_EQ(CoreCountEntries(0), (std::vector<std::string>{"0"}));
}

TEST(TestSelectionTest, ComboDefaultsFollowTheFractionsModuloTheCoreCount)
{
    CTestConfig config;
    struct Case {
        unsigned maxCores;
        int combo;
        std::array<int, 3> counts;
    };
    // Combo index is zero-based here. An index outside 0 to 5, or a core maximum of 0 or 1, gives
    // all zeros.
    const std::vector<Case> cases = {
        {28, 0, {16, 12, 0}}, {28, 1, {12, 8, 8}},   {28, 2, {0, 12, 12}}, {28, 3, {0, 12, 12}},
        {28, 4, {0, 12, 12}}, {28, 5, {0, 12, 12}},  {16, 0, {9, 6, 0}},   {1, 0, {0, 0, 0}},
        {0, 0, {0, 0, 0}},    {28, -1, {0, 0, 0}},   {28, 11, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "M=" << c.maxCores << " combo index " << c.combo);
        EXPECT_EQ(ComboCoreDefaults(c.maxCores, config, c.combo), c.counts);
    }
    // A whole socket wraps round to 0.
    config.m_comboCoreFraction[CTestConfig::kComboCpu][0] = 1.0;
    EXPECT_EQ(ComboCoreDefaults(28, config, 0)[0], 0);
}

}  // namespace
