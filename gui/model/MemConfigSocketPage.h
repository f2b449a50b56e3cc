#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ConfigSheetParts.h"

class CTestConfig;

// One socket's page of the memory configuration sheet: whether the socket runs memory and Pmem
// tests, its memory power level, the cores of the memory test and of the Pmem test, and the
// folder of its Pmem scratch files.
class MemConfigSocketPage {
public:
    static constexpr int kSelectCheckId = 1094;
    static constexpr int kPowerLevelComboId = 1096;
    static constexpr int kMemoryTreeId = 1097;
    static constexpr int kPmemTreeId = 1095;
    static constexpr int kPmemPathEditId = 1092;
    static constexpr const char* kSelectCheckText = "Select this MEM socket  to run stress test";
    static constexpr const char* kNoteText =
        "Select the power level for this MEM and the core(s) on which to run MEM test and Pmem test.";
    static constexpr const char* kPmemPathLabel = "Pmem Path: (NOTE: Do not select a path with the spaces in between).";
    static constexpr const char* kGroupText = "Power level and cores settings";
    static constexpr const char* kPowerLevelLabel = "Memory test Power Level:";
    static constexpr const char* kMemoryTreeLabel = "Select core(s) for Memory test:";
    static constexpr const char* kPmemTreeLabel = "Select core(s) for Pmem test:";
    // An empty folder would leave the Pmem test of this socket unable to start.
    static constexpr const char* kEmptyPmemPathText = "Enter the folder for the Pmem files.";

    MemConfigSocketPage(const CTestConfig& config, int socket, unsigned coreCount);

    int Socket() const { return m_socket; }
    // "MEM_%d".
    std::string TabText() const;
    // The six power levels, whatever CPU test the main window has chosen.
    static std::vector<std::string> PowerLevelTexts();

    bool AreCoreTreesEnabled() const { return m_selected; }
    bool IsPowerLevelEnabled() const { return m_selected; }
    bool IsPmemPathEnabled() const { return true; }

    // An empty Pmem folder is refused.
    std::optional<FieldFailure> Validate() const;
    void Store(CTestConfig& config) const;

    bool m_selected = true;
    int m_powerLevelIndex = 0;
    std::vector<int> m_memCores;   // 1 = the core runs the memory test
    std::vector<int> m_pmemCores;  // 1 = the core runs the Pmem test
    std::string m_pmemPath;

private:
    int m_socket = 0;
};
