#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "support/KlfProcess.h"

namespace {

// On a host without the MSR driver (as CI's virtual machines are), klf with KLF_MACHINE unset
// takes the failed-start path with the driver's own text.
TEST(HostDriverTest, WithoutTheMsrDeviceTheHardwareStartFailsWithItsTexts)
{
    if (std::filesystem::exists("/dev/cpu/0/msr"))
        GTEST_SKIP() << "this host has the MSR device";
    const ProgramRun run = RunProgram(BinDir() / "klf", {"-rdmsr", "-from", "0x10"}, {{"KLF_MACHINE", ""}});
    ASSERT_TRUE(run.exited);
    EXPECT_NE(run.status, 0);
    const std::string driverText =
        geteuid() == 0 ? "MSR driver was not found." : "Access denied to service control manager.";
    EXPECT_NE(run.err.find("System init failed: " + driverText + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Error: KLF startup failed."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Please reboot system."), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Read MSR"), std::string::npos);
}

}  // namespace
