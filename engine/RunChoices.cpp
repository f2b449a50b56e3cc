/*
 * Turns the console's masks and power levels, or the test configuration's per-socket and per-core
 * selections, into a RunChoices holding one SocketRunChoice per socket of the system, each with
 * one flag per core. Both paths start from the configuration's workload parameters; only the
 * console path fixes the PMAX timings, the others leave them unset.
 */
#include "RunChoices.h"

#include "TestConfig.h"
#include "hw/System.h"

namespace {

bool MaskBit(uint64_t mask, int bit)
{
    // Bits repeat every 64: core 70 reads bit 6.
    return ((mask >> (bit % 64)) & 1) != 0;
}

int CoreCount(const System& system, int socket)
{
    return static_cast<int>(system.GetTopology()->GetCoreCount(socket));
}

const CSocketTestConfig* SocketConfig(const CTestConfig& config, int socket)
{
    const auto& sockets = config.m_sockets;
    // A socket outside the configuration's list gives null, which the callers read as selected.
    return socket >= 0 && socket < static_cast<int>(sockets.size()) ? &sockets[static_cast<size_t>(socket)] : nullptr;
}

// A core the configuration does not list is selected.
bool CoreSelected(const CSocketTestConfig* config, int core, int CCoreTestConfig::*selected)
{
    // A configuration listing 4 cores on an 8-core socket leaves cores 4 to 7 selected.
    if (!config || core < 0 || core >= static_cast<int>(config->m_cores.size()))
        return true;
    return config->m_cores[static_cast<size_t>(core)].*selected != 0;
}

RunChoices WithWorkloadParameters(const CTestConfig& config)
{
    RunChoices choices;
    // Any nonzero configuration value becomes 1.
    choices.coreWorkloadFlag = config.m_nCoreWorkloadFlag != 0 ? 1 : 0;
    choices.uncoreInTdpTest = config.m_bUncoreInTdpTest != 0 ? 1 : 0;
    choices.memWorkloadParam = config.m_nMemWorkloadParam;
    return choices;
}

}  // namespace

const SocketRunChoice* RunChoices::Socket(int socket) const
{
    return socket >= 0 && socket < static_cast<int>(sockets.size()) ? &sockets[static_cast<size_t>(socket)] : nullptr;
}

std::vector<bool> RunChoices::CpuSocketsChosen(const System& system) const
{
    std::vector<bool> chosen;
    // Sockets past the end of `sockets` are reported as not chosen.
    for (unsigned s = 0; s < system.GetSocketCount(); ++s) {
        const SocketRunChoice* choice = Socket(static_cast<int>(s));
        chosen.push_back(choice && choice->cpuChosen);
    }
    return chosen;
}

RunChoices ResolveMaskChoices(uint64_t socketMask, uint64_t cpuCoreMask, uint64_t memCoreMask, uint64_t pmemCoreMask,
                              int cpuPowerLevel, int memPowerLevel, const std::vector<std::string>& pmemFolders,
                              const CTestConfig& config, const System& system)
{
    RunChoices choices = WithWorkloadParameters(config);
    for (int s = 0; s < static_cast<int>(system.GetSocketCount()); ++s) {
        SocketRunChoice choice;
        // Without the s < 64 test, socket 64 would wrap to bit 0 through MaskBit's modulo.
        choice.cpuChosen = choice.memChosen = s < 64 && MaskBit(socketMask, s);
        const CSocketTestConfig* socketConfig = SocketConfig(config, s);
        for (int c = 0; c < CoreCount(system, s); ++c) {
            // CPU cores need both the mask bit and the configuration's selection; memory and Pmem
            // cores follow the masks alone.
            choice.cpuCores.push_back(MaskBit(cpuCoreMask, c) &&
                                      CoreSelected(socketConfig, c, &CCoreTestConfig::m_bCpuSelected));
            choice.memCores.push_back(MaskBit(memCoreMask, c));
            choice.pmemCores.push_back(MaskBit(pmemCoreMask, c));
        }
        choice.cpuPowerLevel = cpuPowerLevel;
        choice.memPowerLevel = memPowerLevel;
        // Sockets past the end of the folder list keep an empty folder, which the Pmem test
        // refuses.
        if (s < static_cast<int>(pmemFolders.size()))
            choice.pmemFolder = pmemFolders[static_cast<size_t>(s)];
        choices.sockets.push_back(std::move(choice));
    }
    return choices;
}

RunChoices ResolveConsoleChoices(const CCmdLineSettings& settings, const CTestConfig& config, const System& system)
{
    RunChoices choices = ResolveMaskChoices(settings.m_socketMask, settings.m_cpuCoreMask, settings.m_memCoreMask,
                                            settings.m_pmemCoreMask, settings.m_nCorePower, settings.m_nMemPower,
                                            settings.m_pmemPaths, config, system);
    choices.pmaxTimings = kConsolePmaxTimings;
    return choices;
}

RunChoices ResolveConfigChoices(const CTestConfig& config, const System& system)
{
    RunChoices choices = WithWorkloadParameters(config);
    for (int s = 0; s < static_cast<int>(system.GetSocketCount()); ++s) {
        const CSocketTestConfig* socketConfig = SocketConfig(config, s);
        SocketRunChoice choice;
        // A socket missing from the configuration is chosen for every kind.
        choice.cpuChosen = !socketConfig || socketConfig->m_bCpuSelected != 0;
        choice.memChosen = !socketConfig || socketConfig->m_bMemSelected != 0;
        for (int c = 0; c < CoreCount(system, s); ++c) {
            choice.cpuCores.push_back(CoreSelected(socketConfig, c, &CCoreTestConfig::m_bCpuSelected));
            choice.memCores.push_back(CoreSelected(socketConfig, c, &CCoreTestConfig::m_bMemSelected));
            choice.pmemCores.push_back(CoreSelected(socketConfig, c, &CCoreTestConfig::m_bPmemSelected));
        }
        // Without a socket configuration the struct defaults of 100 percent and no Pmem folder
        // stay.
        if (socketConfig) {
            choice.cpuPowerLevel = socketConfig->m_nCpuPowerLevel;
            choice.memPowerLevel = socketConfig->m_nMemPowerLevel;
            choice.pmemFolder = socketConfig->m_strPmemPath;
        }
        choices.sockets.push_back(std::move(choice));
    }
    return choices;
}
