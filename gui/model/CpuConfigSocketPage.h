#pragma once
#include <string>
#include <vector>

class CTestConfig;

// One socket's page of the CPU configuration sheet: whether the socket runs CPU tests and, for
// the core tests (3, 4 and 5), its power level and the cores the test runs on.
class CpuConfigSocketPage {
public:
    static constexpr int kSelectCheckId = 1092;
    static constexpr int kPowerLevelComboId = 1093;
    static constexpr int kCoreTreeId = 1091;
    static constexpr const char* kSelectCheckText = "Select this CPU to run test";
    static constexpr const char* kGroupText = "Power level and core selection";
    static constexpr const char* kNoteText =
        "Select one or more cores to test and the power level for this CPU. Note: Core selection and Power Level "
        "are available for certain test only.";
    static constexpr const char* kPowerLevelLabel = "Power Level:";

    // `testNumber`: the CPU test chosen in the main window, 1 to 7, or 0 for none.
    CpuConfigSocketPage(const CTestConfig& config, int socket, int testNumber, unsigned coreCount);

    static bool IsCoreTest(int testNumber) { return testNumber >= 3 && testNumber <= 5; }
    bool IsCoreTest() const { return IsCoreTest(m_testNumber); }
    int Socket() const { return m_socket; }
    // "CPU_%d".
    std::string TabText() const;

    // The power list's entries: the six levels for a core test, none otherwise.
    std::vector<std::string> PowerLevelTexts() const;
    // The core tree holds the group and one item per core only for a core test.
    bool HasCoreItems() const { return IsCoreTest(); }
    bool IsCoreTreeEnabled() const { return m_selected; }
    bool IsPowerLevelEnabled() const { return m_selected && IsCoreTest(); }

    // The socket selection; for a core test also the power level and the cores.
    void Store(CTestConfig& config) const;

    bool m_selected = true;
    int m_powerLevelIndex = -1;  // -1: no selection (the list is empty)
    std::vector<int> m_cores;    // 1 = the core is chosen, per core

private:
    int m_socket = 0;
    int m_testNumber = 0;
};
