#pragma once
#include <memory>
#include <string>
#include <vector>

#include "hw/CPUGenerations.h"
#include "hw/Topology.h"
#include "hw/Uncore.h"
#include "hw/WindowsMSR.h"
#include "support/SimMachineFixture.h"

// A simulated machine with an open driver client and a built topology; the processor
// models and uncores are made on request, per socket.
class ModelFixture : public SimMachineFixture {
protected:
    std::unique_ptr<IMSR> msr;
    std::unique_ptr<Topology> topology;
    std::vector<std::unique_ptr<CPU>> cpus;
    std::vector<std::unique_ptr<Uncore>> uncores;

    void Start(const std::string& profile)
    {
        InstallProfile(profile);
        OpenAndBuild();
    }
    void Start(platform::sim::MachineProfile profile)
    {
        InstallProfile(std::move(profile));
        OpenAndBuild();
    }
    // One CPU (through the factory) and one Uncore per socket.
    void CreateModels()
    {
        for (unsigned s = 0; s < topology->GetPackageCount(); ++s) {
            cpus.push_back(CreateCPU(static_cast<int>(s), msr.get(), topology.get()));
            uncores.push_back(std::make_unique<Uncore>(static_cast<int>(s), cpus.back().get(), msr.get()));
        }
    }
    // Ends one machine of a table of profiles, so the next can start.
    void Stop()
    {
        uncores.clear();
        cpus.clear();
        TearDown();
    }
    static platform::sim::MachineProfile Profile(const std::string& name)
    {
        return *platform::sim::FindProfile(name);
    }

private:
    void OpenAndBuild()
    {
        msr = CreateWindowsMSR();
        ASSERT_TRUE(msr->Open()) << msr->GetErrorText();
        topology = std::make_unique<Topology>();
        topology->Build();
    }
};
