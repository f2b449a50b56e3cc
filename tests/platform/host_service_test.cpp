/*
 * Checks the error text the MSR driver client's Open gives on a host platform built over a fixture
 * tree. The cases cover lacking privilege, having no MSR files, and one CPU's file missing or
 * unopenable; success leaves the text empty.
 */
#include <gtest/gtest.h>

#include "hw/WindowsMSR.h"
#include "support/HostPlatformFixture.h"

namespace {

class HostServiceTest : public HostPlatformFixture {};

TEST_F(HostServiceTest, OpenReportsWhatStopsTheDriver)
{
    enum class Msr { BothCpus, None, SecondMissing, SecondUnopenable };
    struct Case {
        const char* name;
        bool privileged;
        Msr msrFiles;
        const char* error;  // empty: Open succeeds
    };
    const Case cases[] = {
        {"not root", false, Msr::BothCpus, "Access denied to service control manager."},
        {"no MSR device files", true, Msr::None, "MSR driver was not found."},
        {"MSR file of one CPU missing", true, Msr::SecondMissing, "MSR file not found."},
        {"MSR file cannot be opened", true, Msr::SecondUnopenable, "Could not create MSR file."},
        {"all present", true, Msr::BothCpus, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFixtureTree host;
        // Each case builds a fresh tree with one core holding CPUs 0 and 2, both online, before
        // installing its platform.
        host.AddCore(0, 0, {0, 2});
        host.SetOnline("0,2");
        if (c.msrFiles != Msr::None)
            host.AddMsrFile(0);
        if (c.msrFiles == Msr::BothCpus)
            host.AddMsrFile(2);
        // A directory at CPU 2's MSR path means the file exists but cannot be opened as one.
        if (c.msrFiles == Msr::SecondUnopenable)
            std::filesystem::create_directories(host.Root() / host.MsrFile(2));
        const bool privileged = c.privileged;
        platform::Install(
            platform::MakeHostPlatform(platform::HostOptions{host.Root(), [privileged] { return privileged; }}));

        auto msr = CreateWindowsMSR();
        // An empty expected error marks the case where Open succeeds.
        EXPECT_EQ(msr->Open(), *c.error == '\0');
        EXPECT_EQ(msr->GetErrorText(), c.error);
    }
}

}  // namespace
