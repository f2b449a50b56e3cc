#pragma once
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/TestConfig.h"
#include "hw/System.h"
#include "support/SimMachineFixture.h"

// A simulated machine with the process's hardware model started on it and a fresh test
// configuration for its sockets; all of it torn down afterwards.
class RunnerFixture : public SimMachineFixture {
protected:
    // `beforeStart` (when set) runs on the installed machine before the model starts on it.
    void StartMachine(const std::string& profile, const std::function<void()>& beforeStart = {})
    {
        StartMachine(*platform::sim::FindProfile(profile), beforeStart);
    }
    void StartMachine(platform::sim::MachineProfile profile, const std::function<void()>& beforeStart = {})
    {
        InstallProfile(std::move(profile));
        if (beforeStart)
            beforeStart();
        SystemHolder::Get().ResetForTests();
        ASSERT_TRUE(SystemHolder::Get().StartSystem(true, true));
        CTestConfig::ResetInstanceForTests();
        Config().BuildSocketDefaults();
    }
    CTestConfig& Config() { return *CTestConfig::GetInstance(); }
    System& TheSystem() { return *SystemHolder::Get().GetSystem(); }
    void TearDown() override
    {
        SystemHolder::Get().ResetForTests();
        CTestConfig::ResetInstanceForTests();
        SimMachineFixture::TearDown();
    }

    // The server profile with `cores` cores per socket: two groups of 2 x `cores` logical
    // processors, each also a logical processor of the full server, so workloads started with
    // KLF_MACHINE=sim:server find a host CPU for it.
    static platform::sim::MachineProfile SmallServer(int cores)
    {
        auto profile = *platform::sim::FindProfile("server");
        profile.coresPerSocket = cores;
        profile.processors.clear();
        return profile;
    }

    static std::filesystem::path BinDir()
    {
        const char* dir = std::getenv("KLF_BIN_DIR");
        return dir ? std::filesystem::path(dir) : std::filesystem::path();
    }
    static bool WorkloadsBuilt() { return !BinDir().empty() && std::filesystem::exists(BinDir() / "ravcore"); }
    static bool ProcessGone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};
