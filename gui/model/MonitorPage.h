#pragma once
#include <array>
#include <string>
#include <vector>

#include "MonitorFill.h"
#include "MonitorRows.h"
#include "MonitorSample.h"

class System;

// The page's timer, which the view owns.
class MonitorTimer {
public:
    virtual ~MonitorTimer() = default;
    // (Re)starts the periodic tick with this period; a running timer is replaced.
    virtual void Start(int periodMs) = 0;
    virtual void Stop() = 0;
};

// The Monitor page without widgets: its rows, one tick, and the commands. Needs the hardware
// model started; everything runs on the caller's (the GUI) thread.
class MonitorPage {
public:
    enum Report { kCpuReport, kGridReport, kMemReport };
    static constexpr int kInitialIntervalIndex = 4;
    static constexpr int kInitialFontHeight = 14;

    MonitorPage(System& system, MonitorTimer& timer);

    // Rows opened as the socket count asks (one socket: expanded, more: collapsed), then
    // monitoring started at the selected interval.
    void Initialise();

    // Samples every socket and writes the rows; the cells that changed.
    MonitorChanges Tick();

    // The interval combo: index into UpdateIntervalTable; a running timer takes it at once.
    void SelectInterval(int index);
    int IntervalIndex() const { return m_intervalIndex; }
    int PeriodMs() const;
    // The Start/Stop button.
    void StartStop();
    bool IsRunning() const { return m_running; }
    const char* StartStopText() const { return m_running ? "Stop &Monitor" : "Start &Monitor"; }

    // Clears the package and core thermal logs and re-arms every DIMM's thermal logging;
    // the rows show it at the next tick.
    void ClearThermalLog();

    // View menu.
    void ExpandAll(bool expand);
    void BiggerFont();
    void SmallerFont();
    int FontHeight(Report report) const { return m_fontHeights[report]; }
    static int BiggerFontHeight(int height) { return height > 17 ? height : height + 2; }
    static int SmallerFontHeight(int height) { return height < 13 ? height : height - 2; }

    const MonitorLayout& Layout() const { return m_layout; }
    MonitorTree& CpuTree() { return m_cpuTree; }
    MonitorTree& MemTree() { return m_memTree; }
    std::vector<MonitorGridRow>& Grid() { return m_grid; }
    std::vector<MonitorColumn> GridColumns() const { return MonitorGridColumns(m_layout.MaxCoreCount()); }
    const MonitorRecords& Records() const { return m_records; }

private:
    System& m_system;
    MonitorTimer& m_timer;
    MonitorLayout m_layout;
    MonitorRecords m_records;
    MonitorTree m_cpuTree;
    MonitorTree m_memTree;
    std::vector<MonitorGridRow> m_grid;
    int m_intervalIndex = kInitialIntervalIndex;
    bool m_running = false;
    std::array<int, 3> m_fontHeights{kInitialFontHeight, kInitialFontHeight, kInitialFontHeight};
};
