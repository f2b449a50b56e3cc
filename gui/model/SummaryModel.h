#pragma once
#include <string>
#include <vector>

class System;

// One line of the Summary report: a group (caption, empty value, its rows as children) or a
// name/value row. `id` is the group id or the property id the row was added with.
struct SummaryRow {
    std::string label;
    std::string value;
    int id = 0;
    std::vector<SummaryRow> children;
};

// The Summary page without the widget: per socket a processor group and a memory group, then
// the chipset group, every value read from the hardware model when the report is rebuilt.
// Numbers are formatted in the C numeric locale.
class SummaryModel {
public:
    static constexpr const char* kColumnCaption = "System Infomation";
    static constexpr int kCpuGroupId = 20;     // + socket
    static constexpr int kMemoryGroupId = 30;  // + socket
    static constexpr int kPchGroupId = 40;
    static constexpr int kCpuPropertyId = 110;
    static constexpr int kMemoryPropertyId = 120;
    static constexpr int kPchPropertyId = 40;

    // `system` may be null (no hardware model): the report stays empty.
    explicit SummaryModel(System* system);

    // Empties the report and builds it again from the hardware model.
    void RefreshInfo();
    const std::vector<SummaryRow>& Groups() const { return m_groups; }

private:
    void AddCpuInfo(unsigned socket);
    void AddMemoryInfo(unsigned socket);
    void AddPchInfo();
    SummaryRow& AddGroup(int id, std::string caption);

    System* m_system = nullptr;
    std::vector<SummaryRow> m_groups;
};
