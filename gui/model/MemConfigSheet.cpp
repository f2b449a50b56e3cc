/*
 * Builds one general page plus one page per socket that the system reports; navigation indexes
 * them as 0 for general and 1 + s for socket s. Ok first lets navigation validate the pages. It
 * then stores only the pages that were visited, so pages the user never opened leave the
 * configuration as it was loaded.
 */
#include "MemConfigSheet.h"

#include <utility>

#include "engine/TestConfig.h"
#include "hw/System.h"

namespace {

std::vector<std::unique_ptr<MemConfigSocketPage>> SocketPages(const CTestConfig& config, System* system)
{
    std::vector<std::unique_ptr<MemConfigSocketPage>> pages;
    // A null system gives no socket pages, and the sheet then holds only the general page.
    const unsigned sockets = system ? system->GetSocketCount() : 0;
    for (unsigned s = 0; s < sockets; ++s)
        pages.push_back(std::make_unique<MemConfigSocketPage>(config, static_cast<int>(s),
                                                              system->GetCPUSampler(s)->GetCPU()->GetCoreCount()));
    return pages;
}

}  // namespace

MemConfigSheet::MemConfigSheet(CTestConfig& config, System* system, FieldCheck check)
    : m_config(config),
      m_check(std::move(check)),
      m_general(config),
      m_sockets(SocketPages(config, system)),
      m_navigation(1 + m_sockets.size(), [this](size_t page) { return CheckPage(page); })
{
}

std::string MemConfigSheet::TabText(size_t page) const
{
    if (page == 0)
        return MemConfigGeneralPage::kCaption;
    // A page index past the last socket yields an empty tab text rather than an out-of-range
    // access.
    return page <= m_sockets.size() ? m_sockets[page - 1]->TabText() : std::string();
}

std::optional<FieldFailure> MemConfigSheet::CheckPage(size_t page) const
{
    if (page == 0)
        return m_general.Validate(m_check);
    return page <= m_sockets.size() ? m_sockets[page - 1]->Validate() : std::nullopt;
}

std::optional<FieldFailure> MemConfigSheet::Ok()
{
    // A refusal is returned before any Store runs, so a failed Ok leaves the configuration
    // unchanged.
    if (auto failure = m_navigation.CheckForOk())
        return failure;
    if (m_navigation.WasVisited(0))
        m_general.Store(m_config);
    // Socket s is page 1 + s, matching the indexing used in TabText and CheckPage.
    for (size_t s = 0; s < m_sockets.size(); ++s)
        if (m_navigation.WasVisited(1 + s))
            m_sockets[s]->Store(m_config);
    return std::nullopt;
}
