/*
 * Copies one socket's entry of config.m_sockets into editable fields and writes them back in
 * Store. Both directions do nothing for a socket index outside that list. Both copy only as many
 * cores as the page and the stored entry have in common. Until loading succeeds, the page keeps
 * its defaults: selected, the power level for 100, every core on, and the default Pmem path.
 */
#include "MemConfigSocketPage.h"

#include "engine/TestConfig.h"
#include "platform/Format.h"

MemConfigSocketPage::MemConfigSocketPage(const CTestConfig& config, int socket, unsigned coreCount)
    : m_powerLevelIndex(SelectPowerLevel(100)),
      m_memCores(coreCount, 1),
      m_pmemCores(coreCount, 1),
      m_pmemPath(kDefaultPmemPath),
      m_socket(socket)
{
    // An out-of-range socket keeps every default, including m_selected being true.
    if (socket < 0 || static_cast<size_t>(socket) >= config.m_sockets.size())
        return;
    const CSocketTestConfig& stored = config.m_sockets[static_cast<size_t>(socket)];
    m_selected = stored.m_bMemSelected != 0;
    m_powerLevelIndex = SelectPowerLevel(stored.m_nMemPowerLevel);
    // With 8 cores on the page but 6 stored, cores 6 and 7 keep their default of 1.
    for (size_t k = 0; k < m_memCores.size() && k < stored.m_cores.size(); ++k) {
        m_memCores[k] = stored.m_cores[k].m_bMemSelected != 0 ? 1 : 0;
        m_pmemCores[k] = stored.m_cores[k].m_bPmemSelected != 0 ? 1 : 0;
    }
    // An empty stored path keeps kDefaultPmemPath rather than loading an empty folder.
    if (!stored.m_strPmemPath.empty())
        m_pmemPath = stored.m_strPmemPath;
}

std::string MemConfigSocketPage::TabText() const
{
    return FormatString("MEM_%d", m_socket);
}

std::vector<std::string> MemConfigSocketPage::PowerLevelTexts()
{
    std::vector<std::string> texts;
    for (const PowerLevelEntry& entry : kPowerLevels)
        texts.emplace_back(entry.text);
    return texts;
}

std::optional<FieldFailure> MemConfigSocketPage::Validate() const
{
    if (m_pmemPath.empty())
        return FieldFailure{0, kPmemPathEditId, kEmptyPmemPathText};
    return std::nullopt;
}

void MemConfigSocketPage::Store(CTestConfig& config) const
{
    if (m_socket < 0 || static_cast<size_t>(m_socket) >= config.m_sockets.size())
        return;
    CSocketTestConfig& stored = config.m_sockets[static_cast<size_t>(m_socket)];
    stored.m_bMemSelected = m_selected ? 1 : 0;
    // GetSelectedPowerLevel turns the list index back into the stored level value.
    stored.m_nMemPowerLevel = GetSelectedPowerLevel(m_powerLevelIndex);
    for (size_t k = 0; k < m_memCores.size() && k < stored.m_cores.size(); ++k) {
        stored.m_cores[k].m_bMemSelected = m_memCores[k] ? 1 : 0;
        stored.m_cores[k].m_bPmemSelected = m_pmemCores[k] ? 1 : 0;
    }
    // An empty path is never written over the stored one; Validate refuses it before the sheet
    // reaches Store.
    if (!m_pmemPath.empty())
        stored.m_strPmemPath = m_pmemPath;
}
