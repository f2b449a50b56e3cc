#pragma once
#include <functional>
#include <string>

#include "hw/System.h"
#include "support/SimMachineFixture.h"

// A simulated machine with the process's hardware model started on it, torn down afterwards.
class StartedSystemFixture : public SimMachineFixture {
protected:
    // `beforeStart` (when set) runs on the installed machine before the model starts on it.
    void StartSystem(const std::string& profile, const std::function<void()>& beforeStart = {})
    {
        InstallProfile(profile);
        if (beforeStart)
            beforeStart();
        SystemHolder::Get().ResetForTests();
        ASSERT_TRUE(SystemHolder::Get().StartSystem(true, true));
    }
    System& TheSystem() { return *SystemHolder::Get().GetSystem(); }
    void TearDown() override
    {
        SystemHolder::Get().ResetForTests();
        SimMachineFixture::TearDown();
    }
};
