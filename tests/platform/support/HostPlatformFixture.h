#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "HostFixtureTree.h"
#include "hw/LogicalProcessors.h"
#include "platform/Platform.h"
#include "platform/linux/HostPlatform.h"
#include "platform/linux/HostThreadCpus.h"

// Installs the host platform over a fixture tree; afterwards puts back the thread's affinity,
// an empty logical-processor list and the real host.
class HostPlatformFixture : public ::testing::Test {
protected:
    HostFixtureTree tree;
    std::vector<int> threadCpus;

    void SetUp() override
    {
        threadCpus = platform::ThreadCpus().value_or(std::vector<int>{});
        ASSERT_FALSE(threadCpus.empty());
    }
    void TearDown() override
    {
        platform::SetThreadCpus(threadCpus);
        theLogicalProcessorList.clear();
        theTwinlaneEnabled = false;
        platform::Install(platform::MakeHostPlatform());
    }

    void InstallHost(bool privileged = true)
    {
        platform::Install(platform::MakeHostPlatform(platform::HostOptions{tree.Root(), [privileged] { return privileged; }}));
        theLogicalProcessorList.clear();
        theTwinlaneEnabled = false;
    }
};
