#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConfigSheetNavigation.h"
#include "ConfigSheetParts.h"
#include "CpuConfigGeneralPage.h"
#include "CpuConfigSocketPage.h"

class CTestConfig;
class System;

// "Edit CPU Test Configuration": the General page, then one page per socket of the hardware
// model. Pages start from the configuration when the sheet is built; OK checks the shown pages,
// stores them, and writes the changed power limits; Cancel is simply dropping the sheet.
class CpuConfigSheet {
public:
    static constexpr const char* kCaption = "Edit CPU Test Configuration";

    // `system` is the started hardware model or null; `testNumber` the CPU test of the main
    // window (1 to 7, 0 for none); `check` the integer-field validator.
    CpuConfigSheet(CTestConfig& config, System* system, int testNumber, FieldCheck check);
    CpuConfigSheet(const CpuConfigSheet&) = delete;
    CpuConfigSheet& operator=(const CpuConfigSheet&) = delete;

    size_t PageCount() const { return 1 + m_sockets.size(); }
    // "General", then "CPU_%d" per socket.
    std::string TabText(size_t page) const;
    CpuConfigGeneralPage& General() { return m_general; }
    CpuConfigSocketPage& SocketPage(size_t socket) { return *m_sockets.at(socket); }
    size_t SocketPageCount() const { return m_sockets.size(); }

    size_t CurrentPage() const { return m_navigation.CurrentPage(); }
    bool WasVisited(size_t page) const { return m_navigation.WasVisited(page); }
    // Moves to `page` unless the current page has a bad field, which is returned.
    std::optional<FieldFailure> SelectPage(size_t page) { return m_navigation.SelectPage(page); }
    // OK: nothing when the sheet stored and may close; else the bad field, whose page is shown.
    std::optional<FieldFailure> Ok();

private:
    std::optional<FieldFailure> CheckPage(size_t page) const;

    CTestConfig& m_config;
    FieldCheck m_check;
    CpuConfigGeneralPage m_general;
    std::vector<std::unique_ptr<CpuConfigSocketPage>> m_sockets;
    ConfigSheetNavigation m_navigation;
};
