/*
 * Drives the Monitor page without widgets. The constructor reads the hardware layout once and
 * builds the records, both trees and the grid from it. Each Tick samples into the records, then
 * fills the rows and returns what changed. The timer is started and stopped only by Initialise,
 * SelectInterval and StartStop, while font heights and row expansion are view state held here.
 */
#include "MonitorPage.h"

#include <algorithm>

#include "UpdateIntervalTable.h"
#include "hw/System.h"

// Member order matters here: m_layout is declared before the records, trees and grid, so it is
// built first and each later initialiser can read it.
MonitorPage::MonitorPage(System& system, MonitorTimer& timer)
    : m_system(system),
      m_timer(timer),
      m_layout(ReadMonitorLayout(system)),
      m_records(MakeMonitorRecords(m_layout)),
      m_cpuTree(BuildMonitorCpuTree(m_layout)),
      m_memTree(BuildMonitorMemTree(m_layout)),
      m_grid(BuildMonitorGrid(m_layout))
{
}

void MonitorPage::Initialise()
{
    // Only top-level rows are touched, so MXB rows nested under a memory group keep the expanded
    // state they were built with.
    const bool expand = m_layout.sockets.size() == 1;
    for (MonitorTree* tree : {&m_cpuTree, &m_memTree})
        for (auto& row : *tree)
            row.expanded = expand;
    // m_running starts false, so on a first call this toggle starts the timer at PeriodMs().
    StartStop();
}

MonitorChanges MonitorPage::Tick()
{
    // Sampling must come first because the fill steps read only the records; filling first would
    // show the previous tick's values.
    SampleMonitor(m_system, m_layout, m_records);
    MonitorChanges changes;
    FillMonitorCpuTree(m_layout, m_records, m_cpuTree, changes.cpuTree);
    FillMonitorMemTree(m_layout, m_records, m_memTree, changes.memTree);
    FillMonitorGrid(m_layout, m_records, m_grid, changes.grid);
    return changes;
}

int MonitorPage::PeriodMs() const
{
    const auto last = static_cast<int>(UpdateIntervalTable.size()) - 1;
    // The clamp keeps an index outside the table, such as the initial index 4 with a shorter
    // table, at the table's nearest end instead of reading past it.
    return UpdateIntervalTable[static_cast<size_t>(std::clamp(m_intervalIndex, 0, last))];
}

void MonitorPage::SelectInterval(int index)
{
    // An out-of-range index is ignored, which leaves both the interval and the timer unchanged.
    if (index < 0 || index >= static_cast<int>(UpdateIntervalTable.size()))
        return;
    m_intervalIndex = index;
    if (m_running)
        m_timer.Start(PeriodMs());
}

void MonitorPage::StartStop()
{
    m_running = !m_running;
    if (m_running)
        m_timer.Start(PeriodMs());
    else
        m_timer.Stop();
}

void MonitorPage::ClearThermalLog()
{
    // DIMMs are re-armed only on present controllers, matching the controllers ReadMonitorLayout
    // lists DIMMs for.
    for (unsigned s = 0; s < m_system.GetSocketCount(); ++s) {
        CPU& cpu = *m_system.GetCPUSampler(s)->GetCPU();
        cpu.ClearPackageThermalLog();
        for (unsigned c = 0; c < cpu.GetCoreCount(); ++c)
            cpu.ClearCoreThermalLog(c);
        MEMSampler& mem = *m_system.GetMEMSampler(s);
        for (int mc = 0; mc < mem.GetMCCount(); ++mc) {
            if (!mem.IsMCPresent(mc))
                continue;
            for (int ch = 0; ch < mem.GetChannelCount(); ++ch)
                for (int sl = 0; sl < mem.GetSlotCount(); ++sl)
                    if (mem.IsDIMMPresent(mc, ch, sl))
                        mem.SetupDIMMThermal(mc, ch, sl);
        }
    }
}

void MonitorPage::ExpandAll(bool expand)
{
    for (auto& row : m_cpuTree)
        row.expanded = expand;
    // The graphics rows have nothing to hide and stay open.
    for (auto& row : m_memTree)
        row.expanded = row.kind == MonitorRowKind::GfxGroup ? true : expand;
}

void MonitorPage::BiggerFont()
{
    for (int& h : m_fontHeights)
        h = BiggerFontHeight(h);
}

void MonitorPage::SmallerFont()
{
    for (int& h : m_fontHeights)
        h = SmallerFontHeight(h);
}
