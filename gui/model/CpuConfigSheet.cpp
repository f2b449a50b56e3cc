/*
 * Assembles the CPU sheet from the General page and one socket page per processor socket. OK goes
 * through the navigation, which calls back into CheckPage for each page. Only the General page's
 * fields can fail; on success the visited pages store into the shared configuration.
 */
#include "CpuConfigSheet.h"

#include <utility>

#include "engine/TestConfig.h"
#include "hw/System.h"

namespace {

std::vector<std::unique_ptr<CpuConfigSocketPage>> SocketPages(const CTestConfig& config, System* system, int testNumber)
{
    std::vector<std::unique_ptr<CpuConfigSocketPage>> pages;
    // With no hardware model there are no socket pages, and the sheet holds the General page
    // alone.
    const unsigned sockets = system ? system->GetSocketCount() : 0;
    for (unsigned s = 0; s < sockets; ++s)
        pages.push_back(std::make_unique<CpuConfigSocketPage>(config, static_cast<int>(s), testNumber,
                                                              system->GetCPUSampler(s)->GetCPU()->GetCoreCount()));
    return pages;
}

}  // namespace

CpuConfigSheet::CpuConfigSheet(CTestConfig& config, System* system, int testNumber, FieldCheck check)
    : m_config(config),
      m_check(std::move(check)),
      m_general(config, system),
      m_sockets(SocketPages(config, system, testNumber)),
      m_navigation(1 + m_sockets.size(), [this](size_t page) { return CheckPage(page); })
{
}

std::string CpuConfigSheet::TabText(size_t page) const
{
    if (page == 0)
        return CpuConfigGeneralPage::kCaption;
    // A page past the last socket gets an empty text.
    return page <= m_sockets.size() ? m_sockets[page - 1]->TabText() : std::string();
}

std::optional<FieldFailure> CpuConfigSheet::CheckPage(size_t page) const
{
    // Only the General page has integer fields.
    return page == 0 ? m_general.Validate(m_check) : std::nullopt;
}

std::optional<FieldFailure> CpuConfigSheet::Ok()
{
    if (auto failure = m_navigation.CheckForOk())
        return failure;
    // Unvisited pages store nothing, so their configuration values and the processors' limits stay
    // as they were.
    if (m_navigation.WasVisited(0)) {
        m_general.Store(m_config);
        m_general.WriteChangedLimits();
    }
    for (size_t s = 0; s < m_sockets.size(); ++s)
        if (m_navigation.WasVisited(1 + s))
            m_sockets[s]->Store(m_config);
    return std::nullopt;
}
