#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "gui/OptionsTreeCtrl.h"

namespace {

TEST(OptionsTreeCtrlTest, GlyphClicksAndSpaceGoThroughTheModelsRules)
{
    COptionsTreeCtrl tree;
    OptionsTreeModel& model = tree.Model();
    const auto group = model.AddCheckBox(OptionsTreeModel::kNoItem, "All cores");
    const auto core0 = model.AddCheckBox(group, " Core 0", true);
    const auto core1 = model.AddCheckBox(group, " Core 1");
    model.UpdateGroupState(group);
    tree.Rebuild();
    tree.resize(300, 200);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    ASSERT_EQ(model.Glyph(group), kGlyphMixed);
    EXPECT_FALSE(tree.ItemFor(core1)->icon(0).isNull());

    std::vector<int> changedInsideTheClick;
    QObject::connect(&tree, &COptionsTreeCtrl::OptionChanged, [&](int item) { changedInsideTheClick.push_back(item); });

    // A click on the mixed group's glyph clears the group and its children.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.GlyphRect(group).center());
    EXPECT_EQ(model.Glyph(group), kGlyphUnchecked);
    EXPECT_EQ(model.Glyph(core0), kGlyphUnchecked);
    EXPECT_EQ(changedInsideTheClick, (std::vector<int>{group, core0}));  // core 1 was already off

    // A click on a row's text away from its glyph changes nothing.
    const QRect text = tree.visualItemRect(tree.ItemFor(core1));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(text.right() - 5, text.center().y()));
    EXPECT_EQ(model.Glyph(core1), kGlyphUnchecked);

    // Space toggles the current item; the group follows.
    tree.setCurrentItem(tree.ItemFor(core1));
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(model.Glyph(core1), kGlyphChecked);
    EXPECT_EQ(model.Glyph(group), kGlyphMixed);

    // A disabled item ignores clicks.
    model.SetEnabled(core0, false);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.GlyphRect(core0).center());
    EXPECT_FALSE(model.IsOn(core0));
}

}  // namespace
