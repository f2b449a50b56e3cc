#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "ConfigSheetParts.h"

// Which page of a configuration sheet is shown and which pages were shown. A page is checked
// when the user leaves it and, on OK, every shown page is; a bad field keeps (or puts) the sheet
// on its page. Only shown pages store on OK.
class ConfigSheetNavigation {
public:
    // The first bad field of a page, or nothing.
    using PageCheck = std::function<std::optional<FieldFailure>(size_t page)>;

    // Page 0 is shown first.
    ConfigSheetNavigation(size_t pageCount, PageCheck check);

    size_t PageCount() const { return m_visited.size(); }
    size_t CurrentPage() const { return m_current; }
    bool WasVisited(size_t page) const { return page < m_visited.size() && m_visited[page]; }

    // Leaves the current page for `page` when the current page checks out.
    std::optional<FieldFailure> SelectPage(size_t page);
    // Checks the current page, then the other shown pages in order; the sheet moves to the page
    // of the first bad field.
    std::optional<FieldFailure> CheckForOk();

private:
    std::optional<FieldFailure> Check(size_t page) const;

    PageCheck m_check;
    std::vector<bool> m_visited;
    size_t m_current = 0;
};
