/*
 * Produces the documentation's pictures rather than checking anything. When KLF_SCREENSHOT_DIR
 * names a folder, the fixture switches to the simulated machine, opens the main window, runs a CPU
 * test, and saves each page and each dialog as a PNG. Framed draws every picture inside a painted
 * title bar and frame. Settings go to a temporary folder, and TearDown puts back the
 * configuration, the system, the processor list and the host platform. Dialogs run modally, so
 * ShootDialog reaches them from a timer that fires inside their own event loop.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/TestConfig.h"
#include "gui/KLFDlg.h"
#include "hw/LogicalProcessors.h"
#include "hw/System.h"
#include "platform/MachineSetup.h"
#include "platform/Platform.h"
#include "platform/linux/HostPlatform.h"
#include "support/TempFolder.h"

namespace {

// A window as a desktop shows it: a title bar with the window's icon, caption and buttons above its
// own pixels, and a thin frame round both. Offscreen windows have no frame of their own to grab.
QImage Framed(QWidget& window)
{
    // The frame is 1 pixel on every side and the title bar is 30 pixels high, both in
    // device-independent pixels.
    constexpr int kBorder = 1;
    constexpr int kTitleHeight = 30;
    const QPixmap inner = window.grab();
    const qreal ratio = inner.devicePixelRatio();
    const QSize innerSize = inner.deviceIndependentSize().toSize();
    // For example, a 1176 x 671 window gives a 1178 x 703 image: 2 pixels of frame across, and 30
    // + 2 down.
    const QSize outer(innerSize.width() + 2 * kBorder, innerSize.height() + kTitleHeight + 2 * kBorder);
    // The image is allocated in device pixels (outer * ratio) and then tagged with the same ratio,
    // so the painter below works in the grab's logical coordinates and a high-DPI grab keeps its
    // sharpness.
    QImage image(outer * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0x9a, 0xa3, 0xad));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect title(kBorder, kBorder, innerSize.width(), kTitleHeight);
    painter.fillRect(title, QColor(0xe3, 0xe7, 0xec));
    // The window's own pixels sit below the title bar, at (1, 31).
    painter.drawPixmap(kBorder, kBorder + kTitleHeight, inner);

    const int iconSide = 20;
    const QIcon icon = window.windowIcon();
    // Caption text starts 10 pixels into the bar; an icon, when there is one, takes 20 pixels plus
    // an 8 pixel gap, so the text moves from 11 to 39.
    int textLeft = title.left() + 10;
    if (!icon.isNull()) {
        painter.drawPixmap(textLeft, title.center().y() - iconSide / 2 + 1, icon.pixmap(iconSide));
        textLeft += iconSide + 8;
    }
    // Buttons at the right: close for every window, minimise and maximise for a resizable one.
    const bool resizable = window.minimumSize() != window.maximumSize() && !qobject_cast<QDialog*>(&window);
    QPen pen(QColor(0x30, 0x30, 0x30), 1.4);
    painter.setPen(pen);
    const int glyph = 5;
    // The close cross is centred 20 pixels from the bar's right end; each further button sits 34
    // pixels to the left of the previous one, so x ends at the leftmost button drawn.
    int x = title.right() - 20;
    const int y = title.center().y() + 1;
    painter.drawLine(x - glyph, y - glyph, x + glyph, y + glyph);
    painter.drawLine(x - glyph, y + glyph, x + glyph, y - glyph);
    if (resizable) {
        x -= 34;
        painter.drawRect(QRectF(x - glyph, y - glyph, 2 * glyph, 2 * glyph));
        x -= 34;
        painter.drawLine(x - glyph, y + glyph, x + glyph, y + glyph);
    }
    QFont font = window.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    // The caption ends 12 pixels before the leftmost button's glyph and is elided on the right to
    // fit that width.
    const QRect text(textLeft, title.top(), x - glyph - 12 - textLeft, title.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(window.windowTitle(), Qt::ElideRight, text.width()));
    return image;
}

// Not a check: with KLF_SCREENSHOT_DIR naming a folder, writes the documentation's pictures
// there (scripts/screenshots.sh). The simulated server follows the real clock and the load of
// the workloads the window starts, as under `KLF_MACHINE=sim klf`.
class ScreenshotsTest : public ::testing::Test {
protected:
    // Stays empty when SetUp skips, which tells TearDown there is nothing to undo.
    QString folder;
    // Receives the user-scope QSettings files once SetUp points QSettings at it, so the run leaves
    // the real settings alone.
    TempFolder settingsDir{"klf-settings"};
    // Held as a pointer so TearDown can destroy the window before it resets the configuration and
    // system the window was built on.
    std::unique_ptr<CKLFDlg> window;

    void SetUp() override
    {
        const char* dir = std::getenv("KLF_SCREENSHOT_DIR");
        // Without the variable the test is skipped; an empty value counts as unset.
        if (!dir || !*dir)
            GTEST_SKIP() << "KLF_SCREENSHOT_DIR is not set";
        // The run starts real workloads, so a missing ravcore binary next to the test executable
        // is a failure, not a skip.
        if (!std::filesystem::exists(
                std::filesystem::path(QApplication::applicationDirPath().toStdString()) / "ravcore"))
            GTEST_FAIL() << "the workloads are not built beside the tests";
        folder = QString::fromLocal8Bit(dir);
        ASSERT_TRUE(QDir().mkpath(folder));
        // The redirect has to come before anything reads settings, including the window created
        // later in the test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir.Path().string()));
        CTestConfig::ResetInstanceForTests();
        std::string error;
        ASSERT_TRUE(platform::InstallMachine(platform::ParseMachineChoice("sim"), error)) << error;
        SystemHolder::Get().ResetForTests();
        ASSERT_TRUE(SystemHolder::Get().StartSystem(true, true));
        Config().BuildSocketDefaults();
    }
    void TearDown() override
    {
        // After a skip SetUp changed nothing, so nothing is undone.
        if (folder.isEmpty())
            return;
        window.reset();
        CTestConfig::ResetInstanceForTests();
        SystemHolder::Get().ResetForTests();
        theLogicalProcessorList.clear();
        platform::Install(platform::MakeHostPlatform());
        unsetenv("KLF_MACHINE");
        unsetenv("KLF_SIM_BOARD");
    }
    CTestConfig& Config() { return *CTestConfig::GetInstance(); }
    template <class T>
    T* Find(const char* name, QObject* under = nullptr) const
    {
        // Searches the whole window unless `under` narrows the search; names that appear on
        // several pages need that narrowing.
        T* child = (under ? under : window.get())->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void Save(QWidget& widget, const char* name)
    {
        // Pending paints run first, so the grab shows the latest state.
        QApplication::processEvents();
        const QString path = folder + "/" + name + ".png";
        EXPECT_TRUE(Framed(widget).save(path, "PNG")) << path.toStdString();
    }
    void ShootPage(CKLFDlg::Page page, const char* name)
    {
        Find<QTabWidget>("m_tabCtrl")->setCurrentIndex(page);
        // Gives the new tab time to lay itself out and paint before Save grabs the window.
        QTest::qWait(100);
        Save(*window, name);
    }
    // Triggers `action`, whose dialog runs modally: `shoot` gets it once it shows, then it is cancelled.
    void ShootDialog(QAction* action, const std::function<void(QDialog&)>& shoot)
    {
        bool seen = false;
        QTimer poll;
        poll.setInterval(50);
        // The timer fires inside the modal loop that action->trigger() enters. Once a visible
        // modal dialog appears, the timer stops, so the dialog is shot only once.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll.stop();
            seen = true;
            QTest::qWait(100);
            shoot(*dialog);
            // Rejecting ends the modal loop, which lets trigger() return below.
            dialog->reject();
        });
        poll.start();
        action->trigger();
        // Covers an action that returned without any dialog ever showing; `seen` then stays false
        // and the expectation below reports the action's name.
        poll.stop();
        EXPECT_TRUE(seen) << action->objectName().toStdString();
    }
    void ShootDialog(QAction* action, const char* name)
    {
        ShootDialog(action, [&](QDialog& dialog) { Save(dialog, name); });
    }
    // A sheet's General page and its socket 0 page.
    void ShootSheet(QAction* action, const char* general, const char* socket0)
    {
        ShootDialog(action, [&](QDialog& dialog) {
            auto* tabs = dialog.findChild<QTabWidget*>();
            // An ASSERT here returns only from the lambda, so the dialog is not rejected and
            // trigger() keeps waiting in its modal loop.
            ASSERT_NE(tabs, nullptr);
            tabs->setCurrentIndex(0);
            Save(dialog, general);
            tabs->setCurrentIndex(1);
            QTest::qWait(50);
            Save(dialog, socket0);
        });
    }
};

TEST_F(ScreenshotsTest, PagesWithACpuTestRunningAndEveryDialog)
{
    // CPU test 3 on 16 cores of socket 0 at power level 80; socket 1 stays idle.
    Config().m_sockets[1].m_bCpuSelected = 0;
    // The configuration is changed before the window is constructed from it.
    Config().m_sockets[0].m_nCpuPowerLevel = 80;
    for (auto& core : Config().m_sockets[0].m_cores)
        core.m_bCpuSelected = core.m_nCore < 16 ? 1 : 0;

    window = std::make_unique<CKLFDlg>(*SystemHolder::Get().GetSystem(), Config());
    // Any message box the window would show fails the test instead of blocking the run.
    window->SetMessageHook([](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    // Clearing the minimum lets resize reach the opening size exactly, and it also makes Framed
    // draw the minimise and maximise buttons.
    window->setMinimumSize(0, 0);
    window->resize(1176, 671);  // the size the window opens at
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ShootPage(CKLFDlg::kPageSummary, "summary");

    Find<QPushButton>("m_btnStartGraph")->click();
    Find<QPushButton>("m_btnStartStop", Find<QWidget>("m_pageDataLog"))->click();
    // Index 2 is CPU test 3 in the combo box.
    Find<QComboBox>("m_cbCpuTest")->setCurrentIndex(2);
    QTest::qWait(3000);  // the idle level first
    Find<QPushButton>("m_btnStart")->click();
    // The start runs as a job; once it finishes, the controller must report a running test.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->TestJobRunning(); }, 60000));
    ASSERT_TRUE(window->Controller().IsRunning());
    // Ten seconds of the running test fill the monitor, graph and data log before they are shot.
    QTest::qWait(10000);
    // Socket 0's cores open under it, socket 1 closed.
    auto* monitor = Find<QWidget>("m_pageMonitor");
    for (QAction* action : Find<QMenu>("menuMonitorView", monitor)->actions())
        if (action->text() == "&Expand All")
            action->trigger();
    auto* cpuReport = Find<QTreeView>("m_wndCpuReport", monitor);
    // Row 1 is socket 1, which is idle, so only socket 0's cores stay open.
    cpuReport->collapse(cpuReport->model()->index(1, 0));
    QTest::qWait(1500);  // the next tick fills the rows just opened
    ShootPage(CKLFDlg::kPageMonitor, "monitor");
    ShootPage(CKLFDlg::kPageGraph, "graph");
    // The columns fit the page's width once it shows.
    Find<QTabWidget>("m_tabCtrl")->setCurrentIndex(CKLFDlg::kPageDataLog);
    QTest::qWait(100);
    Find<QAction>("actResetAllColumns", Find<QWidget>("m_pageDataLog"))->trigger();
    ShootPage(CKLFDlg::kPageDataLog, "datalog");

    Find<QPushButton>("m_btnStop")->click();
    // The stop must finish before the configuration dialogs can open.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->TestJobRunning(); }, 60000));

    ShootDialog(Find<QAction>("actAbout"), "about");
    ShootDialog(Find<QAction>("actRunTime"), "run-time");
    ShootDialog(Find<QAction>("actPmaxTestConfig"), "pmax-config");
    ShootDialog(Find<QAction>("actLogSettings"), "datalog-settings");
    ShootSheet(Find<QAction>("actCpuTestConfig"), "cpu-config-general", "cpu-config-socket0");
    ShootSheet(Find<QAction>("actMemTestConfig"), "mem-config-general", "mem-config-socket0");
}

}  // namespace
