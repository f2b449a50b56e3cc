#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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

// klf without arguments on the offscreen platform: the window opens on the simulated server and
// writes a picture of itself (KLF_SCREENSHOT) once it shows, which tells the test it is up.
TEST(KlfGuiTest, WithoutArgumentsTheWindowOpensAndSigtermClosesItCleanly)
{
    const fs::path klf = BinDir() / "klf";
    ASSERT_TRUE(fs::exists(klf)) << klf << " (set KLF_BIN_DIR)";
    TempFolder folder("klf-gui");
    const fs::path shot = folder.Path() / "window.png";
    BackgroundProcess gui(klf, {},
                          {{"KLF_MACHINE", "sim"},
                           {"QT_QPA_PLATFORM", "offscreen"},
                           {"XDG_RUNTIME_DIR", folder.Path().string()},
                           {"XDG_CONFIG_HOME", (folder.Path() / "config").string()},
                           {"KLF_SCREENSHOT", shot.string()}});
    ASSERT_TRUE(gui.Started());
    ASSERT_TRUE(WaitForFile(shot, 30s)) << "the window never showed";
    EXPECT_TRUE(gui.Running());
    std::ifstream png(shot, std::ios::binary);
    char magic[8] = {};
    png.read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");

    // SIGTERM takes the window's close path, like its close box.
    ASSERT_TRUE(gui.Signal(SIGTERM));
    ProgramRun run;
    ASSERT_TRUE(gui.WaitExited(30'000, run)) << "the window did not close";
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::exists(folder.Path() / "config" / "Quorl Corporation" / "KLF.conf"))
        << "the placement is saved on close";
    EXPECT_TRUE(FindLeftoverWorkloads("/proc", BinDir()).empty()) << "a workload outlived klf";
}

}  // namespace
