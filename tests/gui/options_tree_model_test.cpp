/*
 * Drives OptionsTreeModel through a fixed tree: a group check box over four core check boxes, a
 * text heading over three radios, and a top-level check box. The change handler records each
 * report by the item's text. The table test builds a fresh Tree, runs the case's setup, clears the
 * reports, runs the action, and then compares every item's glyph code and the reports made.
 * Further tests cover the state predicates, Click's return value, parent lookup, DeleteAllItems,
 * and when reports and redraws happen during a single operation.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gui/model/OptionsTreeModel.h"

namespace {

using ItemId = OptionsTreeModel::ItemId;

// A core-selection group of four cores, a radio group under a heading and a lone check box;
// every report is recorded by the item's text.
struct Tree {
    // Every Add call goes through this model, and the change handler set on it fills `reports`.
    OptionsTreeModel model;
    std::vector<std::string> reports;
    // Top-level check box that is the parent of the four cores.
    ItemId all;
    std::array<ItemId, 4> cores;
    // Text item that parents the radio group; SelectRadioByIndex addresses the radios through it.
    ItemId heading;
    // Only r0 starts checked (k == 0).
    std::array<ItemId, 3> radios;
    ItemId lone;

    Tree()
    {
        // The handler captures `this`, so a Tree is used in the place where it was built, as every
        // test here does.
        model.SetChangeHandler([this](ItemId item) { reports.push_back(model.Text(item)); });
        // kNoItem as the parent makes a top-level item. Children(kNoItem) later lists all, heading
        // and lone in the order they were added.
        all = model.AddCheckBox(OptionsTreeModel::kNoItem, "all");
        for (int k = 0; k < 4; ++k)
            cores[k] = model.AddCheckBox(all, "c" + std::to_string(k));
        heading = model.AddText(OptionsTreeModel::kNoItem, "speed");
        for (int k = 0; k < 3; ++k)
            radios[k] = model.AddRadio(heading, "r" + std::to_string(k), k == 0);
        lone = model.AddCheckBox(OptionsTreeModel::kNoItem, "lone");
    }
    // all, c0..c3, r0..r2, lone.
    std::vector<int> Glyphs() const
    {
        // The order is all, c0..c3, r0..r2, lone, matching the glyph vectors in the table.
        std::vector<int> g{model.Glyph(all)};
        for (ItemId c : cores)
            g.push_back(model.Glyph(c));
        for (ItemId r : radios)
            g.push_back(model.Glyph(r));
        g.push_back(model.Glyph(lone));
        return g;
    }
};

using Reports = std::vector<std::string>;
// A group click that changes every core reports the group first and then each core in order.
const Reports kGroupAndCores = {"all", "c0", "c1", "c2", "c3"};

// The cases show several rules about core clicks. A core click reports only that core, and it
// reports the group as well only when its last checked core goes off ("last core off in a mixed
// group"). Clicking a mixed group turns it off and reports the group plus just the cores that
// changed, for example c0 and c3. A group click also checks and reports a disabled core. Clicking
// a disabled item, a text item or the checked radio reports nothing. SelectRadioByIndex skips
// nothing for a disabled radio beyond index 1 and reports nothing for an index past the end.
TEST(OptionsTreeModelTest, ToggleTable)
{
    struct Case {
        const char* what;
        std::function<void(Tree&)> setup;
        std::function<void(Tree&)> act;
        std::vector<int> glyphs;  // all, c0..c3, r0..r2, lone
        Reports reports;
    };
    // Setup for cases that act on the freshly built tree.
    const auto none = [](Tree&) {};
    const Case cases[] = {
        // Items.
        {"core of an empty group", none, [](Tree& t) { t.model.Click(t.cores[0]); }, {8, 1, 0, 0, 0, 3, 2, 2, 0},
         {"c0"}},
        {"lone check box", none, [](Tree& t) { t.model.Click(t.lone); }, {0, 0, 0, 0, 0, 3, 2, 2, 1}, {"lone"}},
        {"text item", none, [](Tree& t) { t.model.Click(t.heading); }, {0, 0, 0, 0, 0, 3, 2, 2, 0}, {}},
        {"space on the current core", [](Tree& t) { t.model.SetCurrent(t.cores[2]); },
         [](Tree& t) { t.model.PressSpace(); }, {8, 0, 0, 1, 0, 3, 2, 2, 0}, {"c2"}},
        {"space without a current item", none, [](Tree& t) { t.model.PressSpace(); }, {0, 0, 0, 0, 0, 3, 2, 2, 0}, {}},
        // Groups.
        {"unchecked group", none, [](Tree& t) { t.model.Click(t.all); }, {1, 1, 1, 1, 1, 3, 2, 2, 0}, kGroupAndCores},
        {"space on a group", [](Tree& t) { t.model.SetCurrent(t.all); }, [](Tree& t) { t.model.PressSpace(); },
         {1, 1, 1, 1, 1, 3, 2, 2, 0}, kGroupAndCores},
        {"checked group", [](Tree& t) { t.model.Click(t.all); }, [](Tree& t) { t.model.Click(t.all); },
         {0, 0, 0, 0, 0, 3, 2, 2, 0}, kGroupAndCores},
        {"one core off a full group", [](Tree& t) { t.model.Click(t.all); },
         [](Tree& t) { t.model.Click(t.cores[1]); }, {8, 1, 0, 1, 1, 3, 2, 2, 0}, {"c1"}},
        {"loaded cores, all on", none,
         [](Tree& t) {
             // SetCheckBox changes the cores without any report; the only report comes from
             // UpdateGroupState, and only when all four cores end up on.
             for (ItemId c : t.cores)
                 t.model.SetCheckBox(c, true);
             t.model.UpdateGroupState(t.all);
         },
         {1, 1, 1, 1, 1, 3, 2, 2, 0}, {"all"}},
        {"loaded cores, some on", none,
         [](Tree& t) {
             t.model.SetCheckBox(t.cores[1], true);
             // With only one core on, the recomputed group state produces no report.
             t.model.UpdateGroupState(t.all);
         },
         {8, 0, 1, 0, 0, 3, 2, 2, 0}, {}},
        // Mixed groups: a mixed group counts as on.
        {"last core on in a mixed group", [](Tree& t) { t.model.Click(t.all); t.model.Click(t.cores[3]); },
         [](Tree& t) { t.model.Click(t.cores[3]); }, {1, 1, 1, 1, 1, 3, 2, 2, 0}, {"c3"}},
        {"last core off in a mixed group", [](Tree& t) { t.model.Click(t.cores[2]); },
         [](Tree& t) { t.model.Click(t.cores[2]); }, {0, 0, 0, 0, 0, 3, 2, 2, 0}, {"c2", "all"}},
        {"mixed group clears", [](Tree& t) { t.model.Click(t.cores[0]); t.model.Click(t.cores[3]); },
         [](Tree& t) { t.model.Click(t.all); }, {0, 0, 0, 0, 0, 3, 2, 2, 0}, {"all", "c0", "c3"}},
        // Disabled items.
        {"disabled core", [](Tree& t) { t.model.SetEnabled(t.cores[1], false); },
         [](Tree& t) { t.model.Click(t.cores[1]); }, {0, 0, 4, 0, 0, 3, 2, 2, 0}, {}},
        {"disabled group", [](Tree& t) { t.model.SetEnabled(t.all, false); }, [](Tree& t) { t.model.Click(t.all); },
         {4, 0, 0, 0, 0, 3, 2, 2, 0}, {}},
        {"disabled group turns mixed", [](Tree& t) { t.model.SetEnabled(t.all, false); },
         [](Tree& t) { t.model.Click(t.cores[0]); }, {9, 1, 0, 0, 0, 3, 2, 2, 0}, {"c0"}},
        {"group click sets a disabled core, enabled", [](Tree& t) { t.model.SetEnabled(t.cores[1], false); },
         [](Tree& t) { t.model.Click(t.all); }, {1, 1, 1, 1, 1, 3, 2, 2, 0}, kGroupAndCores},
        {"mixed disabled and back", [](Tree& t) { t.model.Click(t.cores[0]); t.model.SetEnabled(t.all, false); },
         [](Tree& t) { t.model.SetEnabled(t.all, true); }, {8, 1, 0, 0, 0, 3, 2, 2, 0}, {}},
        // Radio groups.
        {"unchecked radio", none, [](Tree& t) { t.model.Click(t.radios[2]); }, {0, 0, 0, 0, 0, 2, 2, 3, 0}, {"r2"}},
        {"checked radio", none, [](Tree& t) { t.model.Click(t.radios[0]); }, {0, 0, 0, 0, 0, 3, 2, 2, 0}, {}},
        {"select the checked radio", none, [](Tree& t) { t.model.SelectRadio(t.radios[0]); },
         {0, 0, 0, 0, 0, 3, 2, 2, 0}, {}},
        {"disabled radio", [](Tree& t) { t.model.SetEnabled(t.radios[1], false); },
         [](Tree& t) { t.model.Click(t.radios[1]); }, {0, 0, 0, 0, 0, 3, 6, 2, 0}, {}},
        {"deselected disabled radio", [](Tree& t) { t.model.SetEnabled(t.radios[0], false); },
         [](Tree& t) { t.model.Click(t.radios[2]); }, {0, 0, 0, 0, 0, 6, 2, 3, 0}, {"r2"}},
        {"radio by index", [](Tree& t) { t.model.SetEnabled(t.radios[2], false); },
         [](Tree& t) { t.model.SelectRadioByIndex(t.heading, 1); }, {0, 0, 0, 0, 0, 2, 3, 6, 0}, {"r1"}},
        {"radio index past the group", none, [](Tree& t) { t.model.SelectRadioByIndex(t.heading, 3); },
         {0, 0, 0, 0, 0, 2, 2, 2, 0}, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a new Tree, so no state leaks from one case to the next.
        Tree t;
        c.setup(t);
        // Drops whatever the setup reported, so only the action's reports are compared.
        t.reports.clear();
        c.act(t);
        EXPECT_EQ(t.Glyphs(), c.glyphs) << c.what;
        EXPECT_EQ(t.reports, c.reports) << c.what;
    }
}

// Click returns true only when it changed something. It returns false for an already checked
// radio, a disabled item, a text item and kNoItem. A mixed group counts as on, and disabling it
// keeps it on.
TEST(OptionsTreeModelTest, StatePredicatesAndClickResults)
{
    Tree t;
    OptionsTreeModel& m = t.model;
    m.Click(t.cores[0]);
    EXPECT_TRUE(m.IsOn(t.all)) << "mixed counts as on";
    EXPECT_TRUE(m.IsMixed(t.all));
    m.SetEnabled(t.all, false);
    EXPECT_TRUE(m.IsOn(t.all));
    EXPECT_FALSE(m.IsEnabled(t.all));

    EXPECT_TRUE(m.Click(t.cores[1]));
    EXPECT_TRUE(m.Click(t.radios[1]));
    EXPECT_FALSE(m.Click(t.radios[1])) << "already checked";
    EXPECT_FALSE(m.Click(t.all)) << "disabled";
    EXPECT_FALSE(m.Click(t.heading));
    EXPECT_FALSE(m.Click(OptionsTreeModel::kNoItem));

    EXPECT_EQ(m.Children(OptionsTreeModel::kNoItem), (std::vector<ItemId>{t.all, t.heading, t.lone}));
    // An id that names no existing item is refused as a parent and gives kNoItem instead of a new
    // item.
    EXPECT_EQ(m.AddCheckBox(99, "no such parent"), OptionsTreeModel::kNoItem);
    m.SetCurrent(t.lone);
    // Clearing the tree also resets the current item, so a later PressSpace has nothing to toggle
    // and returns false.
    m.DeleteAllItems();
    EXPECT_EQ(m.Count(), 0u);
    EXPECT_EQ(m.Current(), OptionsTreeModel::kNoItem);
    EXPECT_FALSE(m.PressSpace());
}

// Each entry in `seen` records the group's glyph, c0's glyph and the redraw count at the moment a
// report arrives. In the first entry the group has already changed while c0 has not. In the second
// entry c0 has changed too. No redraw happens until Click has finished, and then exactly one.
TEST(OptionsTreeModelTest, ReportsArriveDuringTheOperationAndOneRepaintAfterIt)
{
    // The group is reported before its children change, each child after its own change.
    Tree t;
    std::vector<std::vector<int>> seen;
    int repaints = 0;
    t.model.SetChangeHandler(
        [&](ItemId) { seen.push_back({t.model.Glyph(t.all), t.model.Glyph(t.cores[0]), repaints}); });
    t.model.SetRedrawHandler([&] { ++repaints; });
    t.model.Click(t.all);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(seen[1], (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(repaints, 1);

    // Only c2 is reported, and the click adds one more redraw.
    t.model.Click(t.cores[2]);  // the group turns mixed without a report
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(repaints, 2);
}

}  // namespace
