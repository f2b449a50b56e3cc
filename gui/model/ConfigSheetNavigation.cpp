/*
 * Tracks the current page of a sheet and which pages have been visited, and validates pages
 * through the PageCheck callback. A page can only be left when it passes. For OK, the current page
 * is checked first and then every other visited page. The sheet moves to the first one that fails.
 */
#include "ConfigSheetNavigation.h"

#include <utility>

ConfigSheetNavigation::ConfigSheetNavigation(size_t pageCount, PageCheck check)
    : m_check(std::move(check)), m_visited(pageCount, false)
{
    // Page 0 counts as visited from the start.
    if (!m_visited.empty())
        m_visited[0] = true;
}

std::optional<FieldFailure> ConfigSheetNavigation::Check(size_t page) const
{
    std::optional<FieldFailure> failure = m_check ? m_check(page) : std::nullopt;
    if (failure)
        failure->page = page;
    return failure;
}

std::optional<FieldFailure> ConfigSheetNavigation::SelectPage(size_t page)
{
    // An out-of-range page or the current page changes nothing and runs no check.
    if (page >= m_visited.size() || page == m_current)
        return std::nullopt;
    if (auto failure = Check(m_current))
        return failure;
    m_current = page;
    m_visited[page] = true;
    return std::nullopt;
}

std::optional<FieldFailure> ConfigSheetNavigation::CheckForOk()
{
    if (m_visited.empty())
        return std::nullopt;
    // The current page is checked first, so its failure wins. For example, with current page 2 and
    // visited pages {0, 2} both failing, page 2 is reported.
    std::optional<FieldFailure> failure = Check(m_current);
    for (size_t page = 0; !failure && page < m_visited.size(); ++page)
        if (m_visited[page] && page != m_current)
            failure = Check(page);
    if (failure)
        m_current = failure->page;
    return failure;
}
