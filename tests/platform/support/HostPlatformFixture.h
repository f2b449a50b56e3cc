#pragma once
#include <gtest/gtest.h>

#include <string>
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

    // Two of the CPUs this test may run on as a topology numbered the other way round: logical
    // processor 0 is the higher Linux CPU, in package 0. False when there are not two.
    bool AddTwoCpusReversed(int& low, int& high)
    {
        if (threadCpus.size() < 2)
            return false;
        low = threadCpus[0];
        high = threadCpus[1];
        tree.AddCore(1, 0, {low});
        tree.AddCore(0, 0, {high});
        tree.SetOnline(std::to_string(low) + "," + std::to_string(high));
        return true;
    }

    void InstallHost(bool privileged = true)
    {
        platform::Install(
            platform::MakeHostPlatform(platform::HostOptions{tree.Root(), [privileged] { return privileged; }}));
        theLogicalProcessorList.clear();
        theTwinlaneEnabled = false;
    }
};
