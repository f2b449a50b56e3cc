/*
 * Drives the main window the way a user would: opens the CPU and memory test sheets from the Edit
 * menu, changes fields with keys and clicks, presses OK and starts the tests. It then reads the
 * launched workloads' command lines through OwnWorkloadCommands and checks that each edited value
 * reached them, by argument position. WithSheet relies on the sheet running its own modal event
 * loop: a zero-delay timer queued before the trigger runs inside that loop, works the sheet, and
 * closes it so the trigger can return. The test skips when the workload binaries are missing. At
 * the end it stops the job and checks that no workload and no Pmem scratch file is left.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gui/KLFDlg.h"
#include "gui/OptionsTreeCtrl.h"
#include "OwnWorkloads.h"
#include "WindowFixture.h"

namespace {

using Args = std::vector<std::string>;

// A person at the window: opens the sheets from the Edit menu, works their controls with the
// mouse and keyboard, presses OK and starts the tests.
class ConfigSheetsLaunchTest : public WindowFixture {
protected:
    // A missing child is a non-fatal failure named after the object, and the caller receives
    // nullptr.
    template <class T>
    static T* Find(const QObject* parent, const char* name)
    {
        T* child = parent->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Triggers the Edit menu item and lets `work` use the sheet it opens; a sheet `work` left
    // open is cancelled so that the test cannot hang in it.
    void WithSheet(const char* action, const std::function<void(QDialog&)>& work)
    {
        bool seen = false;
        // The timer fires on the first event loop pass after the trigger, which is the open
        // sheet's own loop; the active modal widget is then the sheet.
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!sheet)
                return;
            seen = true;
            work(*sheet);
            // A sheet still showing after `work` is rejected, which ends its loop so the trigger
            // returns instead of waiting for a person.
            if (sheet->isVisible())
                sheet->reject();
        });
        Find<QAction>(window.get(), action)->trigger();
        // `seen` stays false if no modal dialog was active when the timer fired, for example when
        // the action opened nothing.
        EXPECT_TRUE(seen) << action << " opened no modal sheet";
    }
    static void ClickTab(QDialog& sheet, int index)
    {
        QTabBar* bar = Find<QTabWidget>(&sheet, "m_tabs")->tabBar();
        // Clicks the tab's centre, as a user would, rather than setting the index.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    static QWidget* Page(QDialog& sheet, int index) { return Find<QTabWidget>(&sheet, "m_tabs")->widget(index); }
    static void Type(QLineEdit* edit, const QString& text)
    {
        // Ctrl+A selects the current text so the typed text replaces it instead of being appended.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }
    // Clears the tree's "select all cores" group with a click on its glyph, then ticks `cores`.
    static void ChooseCores(COptionsTreeCtrl* tree, std::initializer_list<int> cores)
    {
        OptionsTreeModel& model = tree->Model();
        // Item 0 of the options model is the select-all group; its text is checked before anything
        // is clicked.
        const OptionsTreeModel::ItemId group = 0;
        ASSERT_GT(model.Count(), 1u) << "the page offers no cores";
        ASSERT_EQ(model.Text(group), "Check this to select all cores");
        auto click = [tree](OptionsTreeModel::ItemId item) {
            // The item is scrolled into view first, so the click at its glyph's centre lands on
            // the visible glyph.
            tree->scrollToItem(tree->ItemFor(item));
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->GlyphRect(item).center());
        };
        // The group must start on; one click clears every core, so only the cores clicked
        // afterwards end up on.
        ASSERT_TRUE(model.IsOn(group));
        click(group);
        for (int core : cores)
            click(model.Children(group).at(static_cast<size_t>(core)));
        // Each child must be on exactly when its position is listed, so any core left on from
        // before also fails.
        for (size_t k = 0; k < model.Children(group).size(); ++k)
            EXPECT_EQ(model.IsOn(model.Children(group)[k]), std::find(cores.begin(), cores.end(), static_cast<int>(k)) != cores.end())
                << k;
    }
    static void PressOk(QDialog& sheet)
    {
        auto* buttons = sheet.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // A sheet still visible after OK means its validation refused the values.
        EXPECT_FALSE(sheet.isVisible()) << "OK refused";
    }
};

TEST_F(ConfigSheetsLaunchTest, TheNextLaunchUsesWhatTheSheetsWereGiven)
{
    if (!BinaryBuilt())
        GTEST_SKIP() << "the workloads are not built beside the tests";
    TempFolder pmem{"klf-pmem"};
    const QString pmemFolder = QString::fromStdString(pmem.Path().string());
    // Socket 1's PL1 is read before any sheet opens, so the check after OK can prove the edits
    // left it alone.
    const double pl1Socket1 = Cpu(1).ReadPL1();
    ASSERT_NO_FATAL_FAILURE(Open());
    // "3. Core Non-AVX" is chosen before the sheet opens: its socket pages offer cores and levels.
    auto* cpuTests = Find<QComboBox>(window.get(), "m_cbCpuTest");
    // Two Down presses from the first entry leave index 2, which the next line asserts.
    QTest::keyClick(cpuTests, Qt::Key_Down);
    QTest::keyClick(cpuTests, Qt::Key_Down);
    ASSERT_EQ(cpuTests->currentIndex(), 2);

    WithSheet("actCpuTestConfig", [&](QDialog& sheet) {
        QWidget* general = Page(sheet, 0);
        // Space toggles the focused checkbox, as a keyboard user would.
        QTest::keyClick(Find<QCheckBox>(general, "chkUncoreInTdp"), Qt::Key_Space);
        Type(Find<QLineEdit>(general, "editPl1_0"), "150");
        Type(Find<QLineEdit>(general, "editPl2_1"), "210");

        ClickTab(sheet, 1);
        QWidget* cpu0 = Page(sheet, 1);
        ASSERT_TRUE(cpu0->isVisible());
        QTest::keyClick(Find<QComboBox>(cpu0, "cbPowerLevel"), Qt::Key_End);  // " 50 %"
        ChooseCores(Find<COptionsTreeCtrl>(cpu0, "treeCores"), {1, 2});

        ClickTab(sheet, 2);
        // Tab 2 is the second socket's page; toggling its select box is why all four expected CPU
        // workloads below are on socket 0.
        QTest::keyClick(Find<QCheckBox>(Page(sheet, 2), "chkSelect"), Qt::Key_Space);
        PressOk(sheet);
    });
    // After OK the typed limits are already applied to the simulated processors, before any test
    // starts.
    EXPECT_EQ(Cpu(0).ReadPL1(), 150.0);
    EXPECT_EQ(Cpu(1).ReadPL2(), 210.0);
    EXPECT_EQ(Cpu(1).ReadPL1(), pl1Socket1) << "socket 1's PL1 was not touched";

    WithSheet("actMemTestConfig", [&](QDialog& sheet) {
        QWidget* general = Page(sheet, 0);
        QTest::keyClick(Find<QComboBox>(general, "cbBlockSize"), Qt::Key_End);  // "User Specified"
        Type(Find<QLineEdit>(general, "editUserBlock"), "24");
        QTest::keyClick(Find<QComboBox>(general, "cbPmemSize"), Qt::Key_Home);  // "1 GB"

        ClickTab(sheet, 1);
        // The first memory socket's select box is toggled, and both expected memory workloads
        // below name socket 1.
        QTest::keyClick(Find<QCheckBox>(Page(sheet, 1), "chkSelect"), Qt::Key_Space);

        ClickTab(sheet, 2);
        QWidget* mem1 = Page(sheet, 2);
        ASSERT_TRUE(mem1->isVisible());
        auto* level = Find<QComboBox>(mem1, "cbPowerLevel");
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(level, Qt::Key_Down);  // " 60 %"
        ChooseCores(Find<COptionsTreeCtrl>(mem1, "treeMemCores"), {3});
        ChooseCores(Find<COptionsTreeCtrl>(mem1, "treePmemCores"), {5});
        Type(Find<QLineEdit>(mem1, "editPmemPath"), pmemFolder);
        PressOk(sheet);
    });

    // Space ticks both memory test checkboxes on the main window, so the launch includes a memory
    // and a Pmem workload.
    for (const char* test : {"m_chkMemTest", "m_chkPmemTest"})
        QTest::keyClick(Find<QCheckBox>(window.get(), test), Qt::Key_Space);
    QTest::mouseClick(Find<QPushButton>(window.get(), "m_btnStart"), Qt::LeftButton);
    // WaitJob gets 30 seconds; a launch that never finishes fails here rather than hanging.
    ASSERT_TRUE(WaitJob(30000));
    QApplication::processEvents();
    // The log takes the job's lines on its own timer.
    EXPECT_TRUE(QTest::qWaitFor([this] { return LogHas("Test launch OK."); }, 5000)) << "launch failed:\n" << LogText();
    EXPECT_FALSE(LogHas("Test launch FAILED.")) << LogText();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // ravcore QVN_DERO_KLF ostrel socket position counter twinlane power test coreflag uncore group bit
    // ravmem QVN_DERO_KLF kind folder socket core twinlane group bit group2 bit2 size power param test
    std::vector<Args> cpu, memory;
    // Commands are split by their program name, the first argument; everything not "ravcore"
    // counts as a memory workload.
    for (const Args& args : OwnWorkloadCommands())
        (args[0] == "ravcore" ? cpu : memory).push_back(args);
    ASSERT_EQ(cpu.size(), 4u) << "cores 1 and 2 of socket 0, two threads each";
    std::vector<std::string> positions;
    for (const Args& args : cpu) {
        ASSERT_EQ(args.size(), 13u);
        EXPECT_EQ(args[3], "0") << "socket";
        positions.push_back(args[4]);
        EXPECT_EQ(args[7], "50") << "power level";
        EXPECT_EQ(args[8], "3") << "test";
        EXPECT_EQ(args[10], "1") << "uncore in TDP";
    }
    // Positions are sorted before comparing, so the check does not depend on launch order.
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(positions, (std::vector<std::string>{"2", "3", "4", "5"}));

    ASSERT_EQ(memory.size(), 2u) << "one memory and one Pmem workload";
    const std::string folder = pmemFolder.toStdString();
    // One expected row per memory workload, in the launch order, holding the seven fields picked
    // out below.
    const Args expected[] = {
        {"0", "nopath", "1", "3", "24", "60", "1"},
        {"1", folder, "1", "5", "1000", "60", "1"},
    };
    for (size_t i = 0; i < memory.size(); ++i) {
        const Args& args = memory[i];
        ASSERT_EQ(args.size(), 15u);
        // kind, folder, socket, core, size, power, test
        EXPECT_EQ((Args{args[2], args[3], args[4], args[5], args[11], args[12], args[14]}), expected[i]);
    }

    // Stopping must end every workload and remove the Pmem scratch files from the temporary
    // folder.
    QTest::mouseClick(Find<QPushButton>(window.get(), "m_btnStop"), Qt::LeftButton);
    ASSERT_TRUE(WaitJob(30000));
    QApplication::processEvents();
    EXPECT_TRUE(OwnWorkloadCommands().empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pmem.Path()), {}), 0) << "Pmem scratch files left";
}

}  // namespace
