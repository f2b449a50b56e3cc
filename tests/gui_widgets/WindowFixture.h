/*
 * Opens the main window on the started simulated server with KLF_MACHINE set for the test's
 * duration. It gathers the window's messages and gives helpers to read the window log, to wait for
 * the test job to end and to check that the workload binary sits beside the test executable.
 */
#pragma once
#include <stdlib.h>

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "gui/KLFDlg.h"
#include "WidgetFixture.h"
#include "WindowLog.h"

// The main window on the simulated server, as klf runs with KLF_MACHINE=sim:server, for tests that
// start workloads from it. The window's messages are gathered in `messages`.
class WindowFixture : public WidgetFixture {
protected:
    std::unique_ptr<CKLFDlg> window;
    QStringList messages;

    void SetUp() override
    {
        // Set before the base SetUp starts the system, and cleared only after the window is gone.
        setenv("KLF_MACHINE", "sim:server", 1);
        WidgetFixture::SetUp();
    }
    void TearDown() override
    {
        // The window, built from the system and configuration, is destroyed before the base
        // teardown resets them.
        window.reset();
        unsetenv("KLF_MACHINE");
        WidgetFixture::TearDown();
    }
    void Open()
    {
        window = std::make_unique<CKLFDlg>(TheSystem(), Config());
        window->SetMessageHook([this](const QString& text) { messages << text; });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    bool LogHas(const std::string& text) const { return WindowLogHas(*window, text); }
    std::string LogText() const { return WindowLogText(*window); }
    // Processes events until the job stops running or ms milliseconds pass, returning false on
    // timeout.
    bool WaitJob(int ms) { return QTest::qWaitFor([this] { return !window->TestJobRunning(); }, ms); }
    CPU& Cpu(unsigned socket) { return *TheSystem().GetCPUSampler(socket)->GetCPU(); }
    static bool BinaryBuilt()
    {
        // Lets tests that start real workloads find out whether ravcore was built into the
        // application's folder.
        return std::filesystem::exists(std::filesystem::path(QApplication::applicationDirPath().toStdString()) /
                                       "ravcore");
    }
};
