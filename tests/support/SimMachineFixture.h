#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hw/LogicalProcessors.h"
#include "platform/Platform.h"
#include "platform/linux/HostPlatform.h"
#include "platform/sim/Profiles.h"
#include "platform/sim/SimMachine.h"

// Installs a simulated machine of a built-in profile as the platform, with an empty
// logical-processor list, and puts the host back afterwards.
class SimMachineFixture : public ::testing::Test {
protected:
    std::shared_ptr<platform::sim::SimMachine> machine;

    void InstallProfile(const std::string& name)
    {
        auto profile = platform::sim::FindProfile(name);
        ASSERT_TRUE(profile) << name;
        InstallProfile(std::move(*profile));
    }
    void InstallProfile(platform::sim::MachineProfile profile)
    {
        machine = std::make_shared<platform::sim::SimMachine>(std::move(profile));
        platform::Install(platform::sim::MakePlatform(machine));
        theLogicalProcessorList.clear();
        theTwinlaneEnabled = false;
    }
    void TearDown() override
    {
        theLogicalProcessorList.clear();
        platform::Install(platform::MakeHostPlatform());
    }
};
