#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "app/GuiInstanceLock.h"
#include "engine/LeftoverWorkloads.h"
#include "support/KlfProcess.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool WaitForFile(const fs::path& path, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return fs::exists(path);
}

// The environment of a window on the offscreen platform that writes its picture to `shot`.
std::map<std::string, std::string> WindowEnvironment(const TempFolder& folder, const std::string& machine,
                                                     const fs::path& shot)
{
    return {{"KLF_MACHINE", machine},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_RUNTIME_DIR", folder.Path().string()},
            {"XDG_CONFIG_HOME", (folder.Path() / "config").string()},
            {"KLF_SCREENSHOT", shot.string()}};
}

// Sends `signal` to the window and expects its close path: exit 0, the placement saved (the last
// of the close steps, after the test stop and turbo, uncore and counters put back), no workload left.
void ExpectSignalClosesTheWindowCleanly(BackgroundProcess& gui, const TempFolder& folder, int signal)
{
    ASSERT_TRUE(gui.Signal(signal));
    ProgramRun run;
    ASSERT_TRUE(gui.WaitExited(60'000, run)) << "the window did not close";
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::exists(folder.Path() / "config" / "Quorl Corporation" / "KLF.conf"))
        << "the placement is saved on close";
    EXPECT_TRUE(FindLeftoverWorkloads("/proc", BinDir()).empty()) << "a workload outlived klf";
}

// klf without arguments on the offscreen platform: the window opens on the simulated server and
// writes a picture of itself (KLF_SCREENSHOT) once it shows, which tells the test it is up.
TEST(KlfGuiTest, WithoutArgumentsTheWindowOpensAndSigtermClosesItCleanly)
{
    const fs::path klf = BinDir() / "klf";
    ASSERT_TRUE(fs::exists(klf)) << klf << " (set KLF_BIN_DIR)";
    TempFolder folder("klf-gui");
    const fs::path shot = folder.Path() / "window.png";
    BackgroundProcess gui(klf, {}, WindowEnvironment(folder, "sim", shot));
    ASSERT_TRUE(gui.Started());
    ASSERT_TRUE(WaitForFile(shot, 30s)) << "the window never showed";
    EXPECT_TRUE(gui.Running());
    std::ifstream png(shot, std::ios::binary);
    char magic[8] = {};
    png.read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");

    // SIGTERM takes the window's close path, like its close box.
    ExpectSignalClosesTheWindowCleanly(gui, folder, SIGTERM);
}

// The GUI lock file klf makes in `runtimeDir`: once it is there, klf is past the block of the stop
// signals in main.
fs::path LockFileIn(const fs::path& runtimeDir)
{
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    const fs::path path = GuiInstanceLockPath();
    if (saved)
        setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    return path;
}

// Every stop signal takes the window's close path, whether the window is up or still starting.
TEST(KlfGuiTest, EveryStopSignalClosesTheWindowCleanlyAlsoWhileItStarts)
{
    const fs::path klf = BinDir() / "klf";
    ASSERT_TRUE(fs::exists(klf)) << klf << " (set KLF_BIN_DIR)";
    const NoCoreDumps noCores;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        for (bool shown : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (shown ? ", window shown" : ", window starting"));
            TempFolder folder("klf-gui");
            const fs::path shot = folder.Path() / "window.png";
            BackgroundProcess gui(klf, {}, WindowEnvironment(folder, "sim", shot));
            ASSERT_TRUE(gui.Started());
            ASSERT_TRUE(WaitForFile(shown ? shot : LockFileIn(folder.Path()), 30s));
            ExpectSignalClosesTheWindowCleanly(gui, folder, signal);
        }
    }
}

// Started from a desktop menu, a refused processor must be seen: the box stays until it is closed
// (here by SIGTERM), and klf still ends with the unsupported-processor status.
TEST(KlfGuiTest, AnUnsupportedProcessorIsShownInABox)
{
    const fs::path klf = BinDir() / "klf";
    TempFolder folder("klf-gui");
    const fs::path shot = folder.Path() / "box.png";
    BackgroundProcess gui(klf, {}, WindowEnvironment(folder, "sim:legacy-ep", shot));
    ASSERT_TRUE(gui.Started());
    ASSERT_TRUE(WaitForFile(shot, 30s)) << "no box showed";
    EXPECT_TRUE(gui.Running());
    ASSERT_TRUE(gui.Signal(SIGTERM));
    ProgramRun run;
    ASSERT_TRUE(gui.WaitExited(30'000, run)) << "the box did not close";
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 3);
    EXPECT_FALSE(fs::exists(folder.Path() / "config" / "Quorl Corporation" / "KLF.conf")) << "a window opened";
}

}  // namespace
