/*
 * Keeps one process-wide CTestConfig in a function-local unique_ptr. GetInstance makes it on first
 * use, and ResetInstanceForTests drops it so that the next call builds a new one. The constructor
 * resets the plain settings and fills the combo core-fraction table. BuildSocketDefaults is called
 * separately and reads the started hardware model for the socket list and the power limits.
 */
#include "TestConfig.h"

#include "hw/System.h"

namespace {

std::unique_ptr<CTestConfig>& Holder()
{
    static std::unique_ptr<CTestConfig> instance;
    return instance;
}

}  // namespace

CTestConfig* CTestConfig::GetInstance()
{
    // The first call comes from start-up before any other thread exists.
    auto& instance = Holder();
    if (!instance)
        instance = std::make_unique<CTestConfig>();
    return instance.get();
}

void CTestConfig::ResetInstanceForTests() { Holder().reset(); }

CTestConfig::CTestConfig()
{
    SetDefaults();
    // Each array holds one row, indexed by combo column. Column 0, for example, gives CPU 0.6,
    // memory 0.43 and Pmem 0. Columns 6 to 10 keep the zeros from the member initializer.
    constexpr double cpu[] = {0.6, 0.45, 0, 0, 0, 0};
    constexpr double mem[] = {0.43, 0.3, 0.43, 0.43, 0.43, 0.43};
    constexpr double pmem[] = {0, 0.3, 0.43, 0.43, 0.43, 0.43};
    for (int column = 0; column < 6; ++column) {
        m_comboCoreFraction[kComboCpu][column] = cpu[column];
        m_comboCoreFraction[kComboMem][column] = mem[column];
        m_comboCoreFraction[kComboPmem][column] = pmem[column];
    }
}

void CTestConfig::SetDefaults()
{
    m_nRunDays = 0;
    m_nRunHours = 0;
    m_nRunMinutes = 0;
    m_bLoopForever = 1;
    m_nMemWorkloadParam = 64;
    m_nMemBlockSizeMB = 64;
    m_nUserBlockSizeMB = 100;
    m_nPmemFileSizeMB = 2000;
    m_nCpuTestType = 1;
    m_nPmaxPreSyncMs = 5000;
    m_nPmaxPostRunMs = 3000;
    m_nPmaxIdleSec = 0;
    m_bPmaxRandomPostRun = 0;
    m_bPmaxSyncAfterRun = 1;
    m_nCoreWorkloadFlag = 1;
    m_bUncoreInTdpTest = 0;
    m_nCpuOptionsBase = 3;
}

void CTestConfig::BuildSocketDefaults()
{
    // The list is cleared first, so a second call rebuilds it instead of appending to it. Without
    // a system the list ends empty and both power limits keep their previous values.
    m_sockets.clear();
    const System* system = SystemHolder::Get().GetSystem();
    if (!system)
        return;
    const unsigned socketCount = system->GetSocketCount();
    for (unsigned s = 0; s < socketCount; ++s) {
        CSocketTestConfig socket;
        socket.m_nSocket = static_cast<int>(s);
        const unsigned coreCount = system->GetCPUSampler(s)->GetCPU()->GetCoreCount();
        for (unsigned k = 0; k < coreCount; ++k)
            socket.m_cores.push_back(CCoreTestConfig{static_cast<int>(k)});
        m_sockets.push_back(std::move(socket));
    }
    // With no sockets there is no socket 0 to read PL1 and PL2 from, so the limits are left
    // unchanged.
    if (socketCount == 0)
        return;
    CPU* cpu0 = system->GetCPUSampler(0)->GetCPU();
    // Whole watts, cut towards zero.
    m_nPowerLimit1 = static_cast<int>(cpu0->ReadPL1());
    m_nPowerLimit2 = static_cast<int>(cpu0->ReadPL2());
}
