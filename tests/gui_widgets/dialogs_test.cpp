/*
 * Drives the About, Edit Run Time and PMAX configuration dialogs through their widgets, found by
 * object name, and checks what they show, how they react to edits and clicks, and what they write
 * into a CTestConfig. Widgets are reached through Child. The run-time and PMAX fixtures each hold
 * their own CTestConfig, so every test starts from its default values. PMAX validation messages
 * are collected through the dialog's m_showError hook rather than shown in a message box.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "engine/TestConfig.h"
#include "gui/AboutDlg.h"
#include "gui/EditRunTimeDlg.h"
#include "gui/PmaxConfigDlg.h"

namespace {

// Searches the whole widget tree below the dialog. A missing name is a non-fatal failure that
// carries the name, and the caller still gets nullptr back, so it must not use the result.
template <class T>
T* Child(const QWidget& dialog, const char* name)
{
    T* child = dialog.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(AboutDlgTest, ShowsTheProductAndTheNotice)
{
    const CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About KLF");
    // Pairs each label's object name with its exact expected text. QString::fromUtf8 keeps the
    // non-ASCII character in the title intact.
    const std::vector<std::pair<const char*, QString>> labels = {
        {"lblTitle", QString::fromUtf8("Quorl\u00AE Kalefor for DVK-ZHM")},
        {"lblVersion", "v1.8"},
        {"lblReleaseDate", "(7/24/2018)"},
        {"lblConfidential", "Quorl Confidential"},
        {"lblNda", "Non-Disclosure Agreement (NDA) required"},
    };
    for (const auto& [name, text] : labels)
        EXPECT_EQ(Child<QLabel>(about, name)->text(), text) << name;
    // Only these three labels are bold; the NDA line is checked separately to be in the regular
    // weight.
    for (const char* bold : {"lblTitle", "lblVersion", "lblConfidential"})
        EXPECT_TRUE(Child<QLabel>(about, bold)->font().bold()) << bold;
    EXPECT_FALSE(Child<QLabel>(about, "lblNda")->font().bold());
    const QPixmap picture = Child<QLabel>(about, "lblPicture")->pixmap();
    ASSERT_FALSE(picture.isNull()) << "the picture is built into the program";
    // The size is taken in device-independent pixels, so a high-DPI scale factor does not change
    // the expected 360 by 150.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(360, 150));
}

// Each dialog is built on the fixture's config. ExpectStored reads that same object after accept
// or reject to see what the dialog wrote.
class RunTimeDlgTest : public ::testing::Test {
protected:
    CTestConfig config;

    // A snapshot of the three combo indexes, the loop box and the total label. Index equals the
    // count it shows: index 23 of the hours combo reads "23 Hours".
    struct View {
        int days, hours, minutes;
        bool loop;
        QString total;
    };
    static View Shown(const CEditRunTimeDlg& dlg)
    {
        return {Child<QComboBox>(dlg, "m_cbDays")->currentIndex(), Child<QComboBox>(dlg, "m_cbHours")->currentIndex(),
                Child<QComboBox>(dlg, "m_cbMinutes")->currentIndex(), Child<QCheckBox>(dlg, "m_chkLoop")->isChecked(),
                Child<QLabel>(dlg, "lblTotal")->text()};
    }
    static void ExpectShown(const CEditRunTimeDlg& dlg, const View& expected)
    {
        const View view = Shown(dlg);
        EXPECT_EQ(view.days, expected.days);
        EXPECT_EQ(view.hours, expected.hours);
        EXPECT_EQ(view.minutes, expected.minutes);
        EXPECT_EQ(view.loop, expected.loop);
        EXPECT_EQ(view.total, expected.total);
    }
    // loop is an int because m_bLoopForever is compared as 0 or 1.
    void ExpectStored(int days, int hours, int minutes, int loop) const
    {
        EXPECT_EQ(config.m_nRunDays, days);
        EXPECT_EQ(config.m_nRunHours, hours);
        EXPECT_EQ(config.m_nRunMinutes, minutes);
        EXPECT_EQ(config.m_bLoopForever, loop);
    }
};

TEST_F(RunTimeDlgTest, DefaultsShowLoopForeverAndAnHourIsStoredOnOk)
{
    CEditRunTimeDlg dlg(config);
    EXPECT_EQ(dlg.windowTitle(), "Edit Run Time");
    // Thirty-one entries offer 0 to 30 days, and sixty offer 0 to 59 minutes.
    EXPECT_EQ(Child<QComboBox>(dlg, "m_cbDays")->count(), 31);
    EXPECT_EQ(Child<QComboBox>(dlg, "m_cbHours")->itemText(23), "23 Hours");
    EXPECT_EQ(Child<QComboBox>(dlg, "m_cbMinutes")->count(), 60);
    ExpectShown(dlg, {0, 0, 0, true, "Loop Forever"});

    // A programmatic index change is enough to clear Loop and rebuild the total, so the dialog
    // reacts to index changes, not only to user activation.
    Child<QComboBox>(dlg, "m_cbHours")->setCurrentIndex(1);
    ExpectShown(dlg, {0, 1, 0, false, "0 Days : 1 Hours : 0 Minutes"});
    dlg.accept();
    ExpectStored(0, 1, 0, 0);
}

// Ticking Loop resets all three combos to zero. The 2 days picked just before and the preset 5
// minutes are discarded, and accept stores 0, 0, 0 with loop 1.
TEST_F(RunTimeDlgTest, TickingLoopShowsTheZerosItStores)
{
    config.m_bLoopForever = 0;
    config.m_nRunMinutes = 5;
    CEditRunTimeDlg dlg(config);
    ExpectShown(dlg, {0, 0, 5, false, "0 Days : 0 Hours : 5 Minutes"});
    Child<QComboBox>(dlg, "m_cbDays")->setCurrentIndex(2);
    QTest::mouseClick(Child<QCheckBox>(dlg, "m_chkLoop"), Qt::LeftButton);
    ExpectShown(dlg, {0, 0, 0, true, "Loop Forever"});
    dlg.accept();
    ExpectStored(0, 0, 0, 1);
}

TEST_F(RunTimeDlgTest, ClearingLoopAtZeroTicksItAgainAndCancelStoresNothing)
{
    CEditRunTimeDlg dlg(config);
    QTest::mouseClick(Child<QCheckBox>(dlg, "m_chkLoop"), Qt::LeftButton);
    // With every combo at zero, clearing the box leaves it ticked, yet the total now spells out
    // the zeros instead of "Loop Forever".
    ExpectShown(dlg, {0, 0, 0, true, "0 Days : 0 Hours : 0 Minutes"});
    Child<QComboBox>(dlg, "m_cbMinutes")->setCurrentIndex(30);
    // reject leaves the defaults 0, 0, 0 and loop 1 in place, even though 30 minutes was picked.
    dlg.reject();
    ExpectStored(0, 0, 0, 1);
}

class PmaxDlgTest : public ::testing::Test {
protected:
    CTestConfig config;
    QStringList errors;

    void Capture(CPmaxConfigDlg& dlg)
    {
        // Replaces the dialog's error display, so messages land in errors and no modal box opens.
        dlg.m_showError = [this](const QString& text) { errors << text; };
    }
};

TEST_F(PmaxDlgTest, ShowsTheTimingsAndGreysThePostSpikeFieldWhenRandomised)
{
    CPmaxConfigDlg dlg(config);
    EXPECT_EQ(dlg.windowTitle(), "Edit PMAX Test Configuration");
    EXPECT_EQ(Child<QLineEdit>(dlg, "m_editPreSync")->text(), "5000");
    EXPECT_EQ(Child<QLineEdit>(dlg, "m_editPostRun")->text(), "3000");
    EXPECT_EQ(Child<QLineEdit>(dlg, "m_editIdle")->text(), "0");
    // Pre-sync allows five characters, and post-run and idle allow six.
    EXPECT_EQ(Child<QLineEdit>(dlg, "m_editPreSync")->maxLength(), 5);
    EXPECT_EQ(Child<QLineEdit>(dlg, "m_editPostRun")->maxLength(), 6);
    EXPECT_EQ(Child<QLineEdit>(dlg, "m_editIdle")->maxLength(), 6);
    EXPECT_FALSE(Child<QCheckBox>(dlg, "m_chkRandomize")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dlg, "m_chkSyncAfterRun")->isChecked());

    // Ticking Randomize disables the post-run field, and unticking it enables the field again.
    auto* postRun = Child<QLineEdit>(dlg, "m_editPostRun");
    EXPECT_TRUE(postRun->isEnabled());
    QTest::mouseClick(Child<QCheckBox>(dlg, "m_chkRandomize"), Qt::LeftButton);
    EXPECT_FALSE(postRun->isEnabled());
    QTest::mouseClick(Child<QCheckBox>(dlg, "m_chkRandomize"), Qt::LeftButton);
    EXPECT_TRUE(postRun->isEnabled());
}

TEST_F(PmaxDlgTest, OkValidatesEachFieldAndStoresOnlyWhenAllAreGood)
{
    struct Case {
        const char* field;
        QString text;
        QString message;  // empty: accepted
    };
    // Limits exercised: pre-sync 1 to 15000, post-run 0 to 30000, idle 0 to 1000. Empty or
    // non-numeric text gets "Enter an integer." The upper bounds themselves are accepted.
    const Case cases[] = {
        {"m_editPreSync", "0", "Enter an integer between 1 and 15000."},
        {"m_editPreSync", "16000", "Enter an integer between 1 and 15000."},
        {"m_editPreSync", "", "Enter an integer."},
        {"m_editPostRun", "x1", "Enter an integer."},
        {"m_editPostRun", "30001", "Enter an integer between 0 and 30000."},
        {"m_editIdle", "1001", "Enter an integer between 0 and 1000."},
        {"m_editIdle", "-1", "Enter an integer between 0 and 1000."},
        {"m_editPostRun", "30000", ""},
        {"m_editPreSync", "15000", ""},
        {"m_editIdle", "1000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.text.toStdString() + "'");
        // A fresh config and dialog per case keep a rejected case from leaking values into the
        // next one.
        CTestConfig fresh;
        CPmaxConfigDlg dlg(fresh);
        dlg.m_showError = [this](const QString& text) { errors << text; };
        // Cleared per case, so each case sees only the messages it caused.
        errors.clear();
        Child<QLineEdit>(dlg, c.field)->setText(c.text);
        dlg.accept();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        } else {
            // A single bad field produces exactly one message, worded for that field's range.
            EXPECT_EQ(errors, QStringList{c.message});
            EXPECT_EQ(dlg.focusWidget(), Child<QLineEdit>(dlg, c.field)) << "the faulty field takes the focus";
            EXPECT_NE(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(fresh.m_nPmaxPreSyncMs, 5000) << "nothing is stored";
            EXPECT_EQ(fresh.m_nPmaxPostRunMs, 3000);
            EXPECT_EQ(fresh.m_nPmaxIdleSec, 0);
        }
    }
}

TEST_F(PmaxDlgTest, OkStoresEveryValueAndCancelNone)
{
    {
        // Inside its own block, the cancelled dialog is destroyed before the config is checked.
        CPmaxConfigDlg dlg(config);
        Child<QLineEdit>(dlg, "m_editPreSync")->setText("1");
        Child<QCheckBox>(dlg, "m_chkSyncAfterRun")->setChecked(false);
        dlg.reject();
    }
    EXPECT_EQ(config.m_nPmaxPreSyncMs, 5000);
    EXPECT_EQ(config.m_bPmaxSyncAfterRun, 1);

    CPmaxConfigDlg dlg(config);
    Capture(dlg);
    Child<QLineEdit>(dlg, "m_editPreSync")->setText("250");
    // Zero is post-run's lower bound, so it is stored rather than rejected.
    Child<QLineEdit>(dlg, "m_editPostRun")->setText("0");
    Child<QLineEdit>(dlg, "m_editIdle")->setText("7");
    Child<QCheckBox>(dlg, "m_chkRandomize")->setChecked(true);
    Child<QCheckBox>(dlg, "m_chkSyncAfterRun")->setChecked(false);
    dlg.accept();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(config.m_nPmaxPreSyncMs, 250);
    EXPECT_EQ(config.m_nPmaxPostRunMs, 0);
    EXPECT_EQ(config.m_nPmaxIdleSec, 7);
    // The checkboxes are stored as ints: Randomize ticked gives 1, Sync After Run cleared gives 0.
    EXPECT_EQ(config.m_bPmaxRandomPostRun, 1);
    EXPECT_EQ(config.m_bPmaxSyncAfterRun, 0);
}

}  // namespace
