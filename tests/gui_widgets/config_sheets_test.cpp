/*
 * Unit tests of the CPU and memory configuration sheets, built directly on the fixture's config
 * and system. Recorder gives each sheet a SheetPrompter that appends every message to `messages`
 * instead of showing it, so tests can compare the exact text and count of refusals. Tests drive
 * validation by setting the tab widget's index and by calling OnOk. They then check the sheet's
 * result, its current page, the focused edit and the values written back into Config().
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <utility>
#include <vector>

#include "gui/CpuConfigSheetDlg.h"
#include "gui/MemConfigSheetDlg.h"
#include "gui/OptionsTreeCtrl.h"
#include "WidgetFixture.h"

namespace {

class ConfigSheetDlgTest : public WidgetFixture {
protected:
    QStringList messages;
    SheetPrompter Recorder()
    {
        // The lambda captures the fixture by `this`; the sheets are locals of the test bodies, so
        // they are gone before the fixture.
        return [this](QWidget*, const QString& message) { messages << message; };
    }
    static QStringList TabTexts(const QTabWidget& tabs)
    {
        QStringList texts;
        for (int i = 0; i < tabs.count(); ++i)
            texts << tabs.tabText(i);
        return texts;
    }
};

TEST_F(ConfigSheetDlgTest, CpuSheetHasAGeneralPageAndOnePagePerSocket)
{
    // Built for test 3, where socket pages offer power levels; test 1 further down leaves them
    // off.
    CCpuConfigSheetDlg sheet(Config(), &TheSystem(), 3, Recorder());
    EXPECT_EQ(sheet.windowTitle(), "Edit CPU Test Configuration");
    EXPECT_EQ(TabTexts(*sheet.Tabs()), (QStringList{"General", "CPU_0", "CPU_1"}));
}

TEST_F(ConfigSheetDlgTest, UntickingASocketDisablesItsCoresAndPowerLevel)
{
    CCpuConfigSheetDlg sheet(Config(), &TheSystem(), 3, Recorder());
    QWidget* page = sheet.Tabs()->widget(1);
    auto* select = page->findChild<QCheckBox*>("chkSelect");
    auto* level = page->findChild<QComboBox*>("cbPowerLevel");
    auto* cores = page->findChild<COptionsTreeCtrl*>("treeCores");
    ASSERT_TRUE(select && level && cores);
    ASSERT_TRUE(select->isChecked());
    EXPECT_TRUE(level->isEnabled());
    EXPECT_TRUE(cores->isEnabled());
    EXPECT_GT(cores->topLevelItemCount(), 0);
    // setChecked emits its signal at once, so the enabled states can be checked with no event loop
    // in between.
    select->setChecked(false);
    EXPECT_FALSE(level->isEnabled());
    EXPECT_FALSE(cores->isEnabled());
    select->setChecked(true);
    EXPECT_TRUE(level->isEnabled());
    EXPECT_TRUE(cores->isEnabled());

    // Outside the core tests the power level stays disabled and empty.
    CCpuConfigSheetDlg other(Config(), &TheSystem(), 1, Recorder());
    auto* otherLevel = other.Tabs()->widget(1)->findChild<QComboBox*>("cbPowerLevel");
    EXPECT_FALSE(otherLevel->isEnabled());
    EXPECT_EQ(otherLevel->count(), 0);
}

TEST_F(ConfigSheetDlgTest, ABadPowerLimitKeepsTheSheetOnGeneralWithTheExactMessage)
{
    // The stored PL1 is kept so the refused OK can be shown to write nothing back.
    const int storedPl1 = Config().m_nPowerLimit1;
    CCpuConfigSheetDlg sheet(Config(), &TheSystem(), 3, Recorder());
    sheet.show();
    auto* pl1 = sheet.Tabs()->widget(0)->findChild<QLineEdit*>("editPl1_0");
    ASSERT_NE(pl1, nullptr);
    pl1->setText("0");

    // Leaving the page refuses.
    sheet.Tabs()->setCurrentIndex(1);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);
    // One refusal gives exactly one message.
    EXPECT_EQ(messages, QStringList{"Enter an integer between 1 and 999."});

    // So does OK, from wherever the sheet is.
    sheet.OnOk();
    EXPECT_TRUE(sheet.isVisible());
    // result() is still Rejected because the refused OnOk never accepted the sheet.
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.back(), "Enter an integer between 1 and 999.");
    EXPECT_EQ(Config().m_nPowerLimit1, storedPl1);

    pl1->setText("150");
    sheet.OnOk();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // Once the field is valid, OK accepts and writes the value into the config.
    EXPECT_EQ(Config().m_nPowerLimit1, 150);
}

// Whether OK finds the bad field from another page or the user tries to leave General, the
// sheet shows General with the message, and the focus is on the first refused edit of the kind
// the message is about (the sockets' PL1 and PL2 pairs are checked in order).
TEST_F(ConfigSheetDlgTest, ABadPowerLimitTakesTheFocus)
{
    struct Case {
        std::vector<std::pair<const char*, QString>> texts;
        const char* focused;
        const char* message;
    };
    const Case cases[] = {
        {{{"editPl2_1", "0"}}, "editPl2_1", "Enter an integer between 1 and 999."},
        {{{"editPl1_1", ""}, {"editPl2_0", "abc"}}, "editPl2_0", "Enter an integer."},
        {{{"editPl1_1", "x"}, {"editPl2_1", "0"}}, "editPl1_1", "Enter an integer."},
        {{{"editPl1_0", "0"}, {"editPl1_1", "0"}}, "editPl1_0", "Enter an integer between 1 and 999."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focused);
        messages.clear();
        CCpuConfigSheetDlg sheet(Config(), &TheSystem(), 3, Recorder());
        sheet.show();
        QWidget* general = sheet.Tabs()->widget(0);
        auto* away = general->findChild<QCheckBox*>("chkUncoreInTdp");
        auto* expected = general->findChild<QLineEdit*>(c.focused);
        ASSERT_TRUE(away && expected);
        // The sheet starts on page 2, so OnOk must itself bring back General and the bad edit.
        sheet.Tabs()->setCurrentIndex(2);
        for (const auto& [name, text] : c.texts)
            general->findChild<QLineEdit*>(name)->setText(text);

        sheet.OnOk();
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);
        EXPECT_EQ(sheet.focusWidget(), expected);
        // The refused edit's whole text is selected, so typing replaces it.
        EXPECT_EQ(expected->selectedText(), expected->text());

        // The focus is moved away first, so the refusal on leaving must put it back on the bad
        // edit.
        away->setFocus();
        sheet.Tabs()->setCurrentIndex(1);
        EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);
        EXPECT_EQ(sheet.focusWidget(), expected);
        // One message from OnOk and one from trying to leave the page. In case two, the empty
        // PL1_1 and the text PL2_0 are both non-integers; socket 0's pair is checked first, so
        // editPl2_0 takes the focus.
        EXPECT_EQ(messages, (QStringList{c.message, c.message}));
    }
}

}  // namespace

namespace {

TEST_F(ConfigSheetDlgTest, MemorySheetPagesEnableTheirControlsAsTicked)
{
    CMemConfigSheetDlg sheet(Config(), &TheSystem(), Recorder(), {});
    EXPECT_EQ(sheet.windowTitle(), "Edit Memory Test Configuration");
    EXPECT_EQ(TabTexts(*sheet.Tabs()), (QStringList{"General", "MEM_0", "MEM_1"}));

    auto* block = sheet.Tabs()->widget(0)->findChild<QComboBox*>("cbBlockSize");
    auto* user = sheet.Tabs()->widget(0)->findChild<QLineEdit*>("editUserBlock");
    ASSERT_TRUE(block && user);
    // Only the user-specified block size entry enables the block edit; choosing entry 0 disables
    // it again.
    block->setCurrentIndex(MemConfigGeneralPage::kUserSpecifiedIndex);
    EXPECT_TRUE(user->isEnabled());
    block->setCurrentIndex(0);
    EXPECT_FALSE(user->isEnabled());

    QWidget* page = sheet.Tabs()->widget(1);
    auto* select = page->findChild<QCheckBox*>("chkSelect");
    ASSERT_NE(select, nullptr);
    select->setChecked(false);
    EXPECT_FALSE(page->findChild<COptionsTreeCtrl*>("treeMemCores")->isEnabled());
    EXPECT_FALSE(page->findChild<COptionsTreeCtrl*>("treePmemCores")->isEnabled());
    EXPECT_FALSE(page->findChild<QComboBox*>("cbPowerLevel")->isEnabled());
    // Unticking a socket leaves its Pmem folder editable while its trees and power level go off.
    EXPECT_TRUE(page->findChild<QLineEdit*>("editPmemPath")->isEnabled());
    select->setChecked(true);
    EXPECT_TRUE(page->findChild<COptionsTreeCtrl*>("treeMemCores")->isEnabled());
    EXPECT_TRUE(page->findChild<QComboBox*>("cbPowerLevel")->isEnabled());
}

TEST_F(ConfigSheetDlgTest, MemorySheetRefusesAnEmptyPmemFolderAndTakesTheChosenOne)
{
    QString offered;
    // The browse callback is given the edit's current text and returns the folder the user picked.
    CMemConfigSheetDlg sheet(Config(), &TheSystem(), Recorder(), [&](QWidget*, const QString& current) {
        offered = current;
        return QString("/mnt/pmem1");
    });
    sheet.show();
    sheet.Tabs()->setCurrentIndex(2);
    auto* path = sheet.Tabs()->widget(2)->findChild<QLineEdit*>("editPmemPath");
    ASSERT_NE(path, nullptr);
    const QString shown = path->text();
    path->clear();
    sheet.OnOk();
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    // An empty folder keeps the sheet on the page holding that folder, not on General.
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 2);
    EXPECT_EQ(messages, QStringList{"Enter the folder for the Pmem files."});

    path->setText(shown);
    sheet.Tabs()->widget(2)->findChild<QPushButton*>("btnBrowse")->click();
    EXPECT_EQ(offered, shown);
    EXPECT_EQ(path->text(), "/mnt/pmem1");
    sheet.OnOk();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // Tab 2 is socket 1's page, so its folder lands in socket 1's config.
    EXPECT_EQ(Config().m_sockets.at(1).m_strPmemPath, "/mnt/pmem1");
}

}  // namespace
