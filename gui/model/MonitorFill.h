#pragma once
#include <string>
#include <vector>

#include "MonitorRows.h"
#include "MonitorSample.h"

// Writing one tick's records into the rows: texts, red text and alert icons. Pure; every
// cell whose text, colour or icon changed is listed so views repaint only those.

struct MonitorRowPath {
    int top = -1;
    int child = -1;       // -1: the top-level row itself
    int grandchild = -1;  // rows under an MXB group
};

struct MonitorCellChange {
    MonitorRowPath row;
    int item = 0;
};

struct MonitorGridChange {
    int row = 0;
    int item = 0;  // 1 "Usage", 2 + k core k
};

struct MonitorChanges {
    std::vector<MonitorCellChange> cpuTree;
    std::vector<MonitorCellChange> memTree;
    std::vector<MonitorGridChange> grid;

    bool Empty() const { return cpuTree.empty() && memTree.empty() && grid.empty(); }
};

// A grid bar's caption: "%4.0f %%" for the "Usage" bar (item 1), "%3.0f %%" for a core's; above
// 100 shows as 100. The widest a caption gets is MonitorBarCaption(100, item).
std::string MonitorBarCaption(double percent, int item);

// The widest text a reading of `item` gets in the trees (none for the names and the "!" icons):
// its format at the widest values the hardware reports, e.g. "100.00 %" for a residency.
std::string MonitorWidestText(int item);

// x in MB/s: "%.1f GB" of x / 1000 above 1000, else "%.1f MB".
std::string FormatBandwidth(double mbPerSecond);

// Group rows always; children only of expanded groups.
void FillMonitorCpuTree(const MonitorLayout& layout, const MonitorRecords& records, MonitorTree& tree,
                        std::vector<MonitorCellChange>& changes);
void FillMonitorMemTree(const MonitorLayout& layout, const MonitorRecords& records, MonitorTree& tree,
                        std::vector<MonitorCellChange>& changes);
void FillMonitorGrid(const MonitorLayout& layout, const MonitorRecords& records, std::vector<MonitorGridRow>& grid,
                     std::vector<MonitorGridChange>& changes);
