/*
 * Loads one socket's selection, power-level index and per-core choices from the configuration, and
 * writes them back on Store. The power level and the cores are read and stored only for a core
 * test.
 */
#include "CpuConfigSocketPage.h"

#include "ConfigSheetParts.h"
#include "engine/TestConfig.h"
#include "platform/Format.h"

CpuConfigSocketPage::CpuConfigSocketPage(const CTestConfig& config, int socket, int testNumber, unsigned coreCount)
    : m_cores(coreCount, 1), m_socket(socket), m_testNumber(testNumber)
{
    if (socket < 0 || static_cast<size_t>(socket) >= config.m_sockets.size())
        return;
    const CSocketTestConfig& stored = config.m_sockets[static_cast<size_t>(socket)];
    m_selected = stored.m_bCpuSelected != 0;
    // Outside a core test the index stays -1, matching the empty list. Example: a stored level of
    // 80 gives index 2, which Store turns back into 80; an unlisted 75 gives 0 and is stored as
    // 100.
    if (IsCoreTest())
        m_powerLevelIndex = SelectPowerLevel(stored.m_nCpuPowerLevel);
    for (size_t k = 0; k < m_cores.size() && k < stored.m_cores.size(); ++k)
        m_cores[k] = stored.m_cores[k].m_bCpuSelected != 0 ? 1 : 0;
}

std::string CpuConfigSocketPage::TabText() const
{
    return FormatString("CPU_%d", m_socket);
}

std::vector<std::string> CpuConfigSocketPage::PowerLevelTexts() const
{
    std::vector<std::string> texts;
    if (IsCoreTest())
        for (const PowerLevelEntry& entry : kPowerLevels)
            texts.emplace_back(entry.text);
    return texts;
}

void CpuConfigSocketPage::Store(CTestConfig& config) const
{
    // A socket with no configuration entry stores nothing.
    if (m_socket < 0 || static_cast<size_t>(m_socket) >= config.m_sockets.size())
        return;
    CSocketTestConfig& stored = config.m_sockets[static_cast<size_t>(m_socket)];
    stored.m_bCpuSelected = m_selected ? 1 : 0;
    // Other tests leave the stored power level and cores untouched.
    if (!IsCoreTest())
        return;
    stored.m_nCpuPowerLevel = GetSelectedPowerLevel(m_powerLevelIndex);
    for (size_t k = 0; k < m_cores.size() && k < stored.m_cores.size(); ++k)
        stored.m_cores[k].m_bCpuSelected = m_cores[k] ? 1 : 0;
}
