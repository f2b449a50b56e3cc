#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "gui/KLFDlg.h"
#include "OwnWorkloads.h"
#include "WindowFixture.h"
#include "support/RefusingStarter.h"

namespace {

class TestControlTest : public WindowFixture {
protected:
    // CPU tests on `cores` cores of each socket at a low load.
    void ChooseCores(unsigned cores)
    {
        for (auto& socket : Config().m_sockets) {
            socket.m_nCpuPowerLevel = 5;
            for (size_t c = 0; c < socket.m_cores.size(); ++c)
                socket.m_cores[c].m_bCpuSelected = c < cores ? 1 : 0;
        }
    }
    template <class T>
    T* Find(const char* name) const
    {
        T* child = window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Lines written off the window's thread reach the log with its next drain.
    bool WaitLog(const std::string& text) const
    {
        return QTest::qWaitFor([&] { return LogHas(text); }, 10000);
    }
};

// The longest pause of the window's event loop while a test launches. Code built with the
// address sanitizer runs several times slower, so that build is held to a looser bound; the plain
// build checks the real one. (Workloads started by fork froze the window 200-700 ms per launch on
// a loaded machine; see platform/posix/ChildProcess.cpp.)
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 kLongestPauseMs = 1000;
#else
constexpr qint64 kLongestPauseMs = 200;
#endif

TEST_F(TestControlTest, CpuTestStartsFromTheWindowAndStopLeavesNoWorkload)
{
    if (!BinaryBuilt())
        GTEST_SKIP() << "the workloads are not built beside the tests";
    ChooseCores(2);
    Open();
    Find<QComboBox>("m_cbCpuTest")->setCurrentIndex(2);
    // The event loop keeps turning while the workloads start.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    heartbeat.start(20);
    sinceTick.start();
    // The same beat on a plain thread: a stall of the whole machine shows there too, and is not
    // the window's fault.
    std::atomic<qint64> machineStall{0};
    std::jthread machineBeat([&machineStall](std::stop_token stop) {
        QElapsedTimer since;
        since.start();
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            machineStall = std::max<qint64>(machineStall, since.restart() - 20);
        }
    });
    Find<QPushButton>("m_btnStart")->click();
    EXPECT_FALSE(Find<QPushButton>("m_btnStart")->isEnabled());
    ASSERT_TRUE(WaitJob(30000));
    heartbeat.stop();
    machineBeat.request_stop();
    machineBeat.join();
    EXPECT_LT(longestGap, kLongestPauseMs + machineStall.load())
        << "the machine itself stalled " << machineStall.load() << " ms";
    EXPECT_TRUE(window->Controller().IsRunning());
    EXPECT_TRUE(WaitLog("CPU Test #3 started."));
    EXPECT_TRUE(WaitLog("Test launch OK."));
    EXPECT_EQ(OwnWorkloads(), 8) << "2 cores x 2 threads x 2 sockets";
    EXPECT_TRUE(QTest::qWaitFor([this] { return LogHas("ravcore: CPU test 3"); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return Find<QLabel>("paneState")->text().startsWith("Test is running [0 days, 0:"); }, 3000));
    EXPECT_FALSE(Find<QAction>("actToggleTurbo")->isEnabled());

    Find<QPushButton>("m_btnStop")->click();
    ASSERT_TRUE(WaitJob(30000));
    QApplication::processEvents();
    EXPECT_TRUE(WaitLog("Stopping test... please wait!"));
    EXPECT_TRUE(WaitLog("...done."));
    EXPECT_EQ(OwnWorkloads(), 0);
    EXPECT_TRUE(Find<QPushButton>("m_btnStart")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("m_btnStop")->isEnabled());
    EXPECT_TRUE(Find<QLabel>("paneState")->text().startsWith("Test stopped ["));
}

TEST_F(TestControlTest, StopDuringTheLaunchesEndsThemAtOnce)
{
    if (!BinaryBuilt())
        GTEST_SKIP() << "the workloads are not built beside the tests";
    constexpr int kAll = 2 * 28 * 2;  // 112 workloads, about 11 s to start them all
    // On the real clock, as klf runs: the launches keep their 100 ms apart (a stepped clock would
    // let them follow each other as fast as processes start).
    machine->FollowRealTime();
    ChooseCores(28);
    Open();
    // The most workloads alive at once: a stop that let the launches run on would see all of them.
    std::atomic<int> most{0};
    std::jthread watch([&most](std::stop_token stop) {
        while (!stop.stop_requested()) {
            most = std::max(most.load(), OwnWorkloads());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Find<QPushButton>("m_btnStart")->click();
    QTest::qWait(500);
    ASSERT_TRUE(window->TestJobRunning());
    Find<QPushButton>("m_btnStop")->click();
    EXPECT_FALSE(Find<QPushButton>("m_btnStart")->isEnabled()) << "not before the stop has finished";
    ASSERT_TRUE(WaitJob(60000));
    watch.request_stop();
    watch.join();
    // No time bound (a loaded machine slows the kill as much as the launches): the launches
    // themselves set the scale. Stopped half a second into them, at most a few seconds' worth
    // have started, however slow the machine: each of them is as slow.
    EXPECT_LT(most.load(), kAll / 2) << "the launches went on after the stop";
    QApplication::processEvents();
    EXPECT_EQ(OwnWorkloads(), 0);
    EXPECT_TRUE(Find<QPushButton>("m_btnStart")->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << "a stopped start is no empty selection";
}

TEST_F(TestControlTest, ExitDuringATestStopsThenRestoresTurboAndUncore)
{
    if (!BinaryBuilt())
        GTEST_SKIP() << "the workloads are not built beside the tests";
    ChooseCores(1);
    Open();
    const int uncore = Cpu(1).ReadUncoreMaxRatio();
    Find<QAction>("actToggleTurbo")->trigger();
    Find<QAction>("actToggleUncoreTurbo")->trigger();
    EXPECT_FALSE(Cpu(1).IsCoreTurboEnabled(0));
    Find<QPushButton>("m_btnStart")->click();
    ASSERT_TRUE(WaitJob(30000));
    ASSERT_GT(OwnWorkloads(), 0);

    EXPECT_FALSE(window->close()) << "the close waits for the stop";
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, 30000));
    EXPECT_TRUE(WaitLog("Stopping test... please wait!"));
    EXPECT_TRUE(WaitLog("...done."));
    EXPECT_EQ(OwnWorkloads(), 0);
    for (unsigned s = 0; s < 2; ++s)
        EXPECT_TRUE(Cpu(s).IsCoreTurboEnabled(0)) << s;
    EXPECT_EQ(Cpu(1).ReadUncoreMaxRatio(), uncore);
}

TEST_F(TestControlTest, TogglesWriteEverySocketAndChangeTheirTexts)
{
    Open();
    QAction* turbo = Find<QAction>("actToggleTurbo");
    QAction* uncore = Find<QAction>("actToggleUncoreTurbo");
    turbo->trigger();
    for (unsigned s = 0; s < 2; ++s)
        EXPECT_FALSE(Cpu(s).IsCoreTurboEnabled(0)) << s;
    EXPECT_EQ(turbo->text(), "Turbo Disabled");
    EXPECT_EQ(Find<QLabel>("paneTurbo")->text(), "Turbo: Disabled");
    turbo->trigger();
    EXPECT_TRUE(Cpu(0).IsCoreTurboEnabled(0) && Cpu(1).IsCoreTurboEnabled(0));
    EXPECT_EQ(turbo->text(), "Turbo Enabled");

    ASSERT_TRUE(uncore->isEnabled());
    const bool was = uncore->isChecked();
    uncore->trigger();
    const int expected = was ? static_cast<int>(Cpu(0).m_maxNonTurboRatio) : 30;
    for (unsigned s = 0; s < 2; ++s)
        EXPECT_EQ(Cpu(s).ReadUncoreMaxRatio(), expected) << s;
    EXPECT_EQ(uncore->text(), was ? "Uncore Turbo Disabled" : "Uncore Turbo Enabled");
}

TEST_F(TestControlTest, ToolsItemsShowTheStateFromTheStartAndThroughAStart)
{
    Open();
    QAction* turbo = Find<QAction>("actToggleTurbo");
    QAction* uncore = Find<QAction>("actToggleUncoreTurbo");
    // The menu was never opened: the items read the processor's state all the same.
    const auto expectState = [&] {
        const WindowTurboState& state = window->TurboState();
        EXPECT_EQ(turbo->text().toStdString(), TurboItemText(state.turboEnabled));
        EXPECT_EQ(turbo->isChecked(), state.turboEnabled);
        EXPECT_EQ(uncore->text().toStdString(), UncoreTurboItemText(state.uncoreTurboEnabled));
        EXPECT_EQ(uncore->isChecked(), state.uncoreTurboEnabled);
    };
    expectState();
    uncore->trigger();
    expectState();
    // A start with nothing ticked runs the whole start and stop without a workload.
    Find<QCheckBox>("m_chkCpuTest")->setChecked(false);
    Find<QPushButton>("m_btnStart")->click();
    EXPECT_FALSE(turbo->isEnabled());
    expectState();
    ASSERT_TRUE(WaitJob(30000));
    EXPECT_TRUE(turbo->isEnabled());
    expectState();
    EXPECT_EQ(messages, QStringList{"Nothing selected to run."});
    EXPECT_TRUE(Find<QLabel>("paneState")->text().startsWith("Test stopped [0 days, 0:00:00]"))
        << "the clock waits for the launches and halts when the stop begins";
}

TEST_F(TestControlTest, SnapshotIsAnUncompressedBmpOfTheWindowAndAFailureIsTold)
{
    Open();
    TempFolder folder{"klf-snapshot"};
    const QString path = QString::fromStdString((folder.Path() / "KLF-snapshot.bmp").string());
    window->SetSnapshotPathHook([path] { return path; });
    Find<QAction>("actSaveSnapshot")->trigger();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 54);
    const auto le32 = [&bytes](int at) {
        return static_cast<qint32>(static_cast<quint8>(bytes[at]) | static_cast<quint8>(bytes[at + 1]) << 8 |
                                   static_cast<quint8>(bytes[at + 2]) << 16 | static_cast<quint8>(bytes[at + 3]) << 24);
    };
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(le32(2), bytes.size());
    EXPECT_EQ(le32(18), window->width());
    EXPECT_EQ(std::abs(le32(22)), window->height());
    EXPECT_EQ(le32(30), 0) << "uncompressed";
    EXPECT_TRUE(messages.isEmpty());

    // A name without an extension gets ".bmp"; one with an extension is kept.
    const auto in = [&folder](const char* name) { return QString::fromStdString((folder.Path() / name).string()); };
    for (const char* name : {"snap1", "snap2.img"}) {
        window->SetSnapshotPathHook([&in, name] { return in(name); });
        Find<QAction>("actSaveSnapshot")->trigger();
    }
    EXPECT_TRUE(QFile::exists(in("snap1.bmp")));
    EXPECT_FALSE(QFile::exists(in("snap1")));
    EXPECT_TRUE(QFile::exists(in("snap2.img")));

    window->SetSnapshotPathHook([&folder] {
        return QString::fromStdString((folder.Path() / "missing" / "KLF-snapshot.bmp").string());
    });
    Find<QAction>("actSaveSnapshot")->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("The snapshot was not saved to")) << messages[0].toStdString();
}

// A Pmem test whose folder is missing: each workload's end is told in red with its reason, the
// status bar counts the lost workloads, and once all have ended the run stops itself and says so.
TEST_F(TestControlTest, ARunWhoseWorkloadsAllEndTellsWhyAndStopsItself)
{
    if (!BinaryBuilt())
        GTEST_SKIP() << "the workloads are not built beside the tests";
    const std::string missing = "/nonexistent/klf-pmem";
    for (auto& socket : Config().m_sockets) {
        socket.m_strPmemPath = missing;
        for (size_t c = 0; c < socket.m_cores.size(); ++c)
            socket.m_cores[c].m_bPmemSelected = c < 2 ? 1 : 0;
    }
    Open();
    Find<QCheckBox>("m_chkCpuTest")->setChecked(false);
    Find<QCheckBox>("m_chkPmemTest")->setChecked(true);
    Find<QPushButton>("m_btnStart")->click();
    ASSERT_TRUE(WaitJob(30000));
    EXPECT_TRUE(WaitLog("Test launch OK."));
    EXPECT_TRUE(WaitLog("CPU:00 CORE:00 LP:00 Process - ProcessMgr: Process ended (exit code 1): ravmem: cannot create " +
                        missing + "/KLF_PmemFile0_0_0.tmp: No such file or directory"));
    // 2 cores on each of 2 sockets.
    EXPECT_TRUE(WaitLog("All 4 workloads of the test have ended; stopping the test."));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Controller().IsRunning() && !window->TestJobRunning(); },
                                30000));
    QApplication::processEvents();
    EXPECT_TRUE(WaitLog("...done."));
    EXPECT_TRUE(Find<QLabel>("paneState")->text().startsWith("Test stopped, 4 of 4 workloads lost ["))
        << Find<QLabel>("paneState")->text().toStdString();
    EXPECT_TRUE(Find<QPushButton>("m_btnStart")->isEnabled());
}

// The system refuses the thread of the start (too many processes): the window says why and stops
// the test at once, with nothing left running, instead of ending the program.
TEST_F(TestControlTest, RefusedThreadForTheStartIsToldAndTheTestStops)
{
    RefusingStarter refusing;
    ChooseCores(1);
    Open();
    window->SetThreadStarter(refusing);
    Find<QPushButton>("m_btnStart")->click();
    EXPECT_FALSE(window->Controller().IsRunning());
    EXPECT_TRUE(WaitJob(5000));
    EXPECT_TRUE(WaitLog("Cannot start a thread for the test: Resource temporarily unavailable. Stopping the test."));
    EXPECT_TRUE(WaitLog("...done."));
    EXPECT_TRUE(Find<QPushButton>("m_btnStart")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("m_btnStop")->isEnabled());
    EXPECT_EQ(OwnWorkloads(), 0);
}

// A selection that leaves the test no core starts nothing: the log says which test, the stop runs
// at once and the message follows.
TEST_F(TestControlTest, AStartThatLaunchesNothingSaysWhyAndEndsAtOnce)
{
    ChooseCores(0);
    Open();
    Find<QComboBox>("m_cbCpuTest")->setCurrentIndex(2);
    Find<QPushButton>("m_btnStart")->click();
    ASSERT_TRUE(WaitJob(30000));
    QApplication::processEvents();
    EXPECT_TRUE(WaitLog("CPU Test #3 launched no workload."));
    EXPECT_TRUE(WaitLog("...done."));
    EXPECT_FALSE(window->Controller().IsRunning());
    EXPECT_EQ(messages, QStringList{"Nothing selected to run."});
    EXPECT_TRUE(Find<QPushButton>("m_btnStart")->isEnabled());
    EXPECT_TRUE(Find<QLabel>("paneState")->text().startsWith("Test stopped ["))
        << Find<QLabel>("paneState")->text().toStdString();
    EXPECT_EQ(OwnWorkloads(), 0);
}

}  // namespace
