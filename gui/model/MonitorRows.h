#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class System;

// The Monitor page's three reports as plain data: the processor tree, the memory /
// graphics / chipset tree and the utilization grid, with their columns. Views show item n of
// a row in the column whose `item` is n.

inline constexpr int kMonitorItemCount = 26;
inline constexpr uint32_t kMonitorRed = 0x0000FF;  // COLORREF of a red cell text
inline constexpr int kMonitorAlertIcon = 6;        // red exclamation mark
inline constexpr int kMonitorHeaderAlertIcon = 1;  // grey exclamation mark of the "!" headers

struct MonitorColumn {
    int item = 0;
    std::string title;
    int width = 0;
    bool rightAligned = false;  // cell and header
    bool autoSize = true;
    int headerIcon = -1;
};

extern const std::array<MonitorColumn, 18> kMonitorCpuColumns;
extern const std::array<MonitorColumn, 9> kMonitorMemColumns;
// A column title as its header shows it: a title of more than one word on two lines, broken at
// the blank nearest its middle, so a column need not be wider than its readings for its title.
std::string MonitorHeaderText(const std::string& title);

// The memory tree's columns: with a graphics row, also its frequency (item 1) and voltage (item
// 12) after "Power", which no memory column shows otherwise.
struct MonitorLayout;
std::vector<MonitorColumn> MonitorMemColumns(const MonitorLayout& layout);
// The position of the column that shows `item`, or -1 when none does.
template <typename Columns>
int MonitorColumnIndex(const Columns& columns, int item)
{
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].item == item)
            return static_cast<int>(c);
    return -1;
}
// Item 0 (no title), "Usage", then one column titled k per core k of the largest socket.
std::vector<MonitorColumn> MonitorGridColumns(unsigned maxCoreCount);

// Bar colours of the grid, COLORREF (0x00BBGGRR): entry 0 the "Usage" bar, core k entry (k + 1) mod 28.
extern const std::array<uint32_t, 28> MonitorBarColors;

// Tags carried by a row's item 1: the row's kind and socket.
inline constexpr uint32_t kMonitorCpuTag = 200;
inline constexpr uint32_t kMonitorMemTag = 300;
inline constexpr uint32_t kMonitorGfxTag = 400;
inline constexpr uint32_t kMonitorPchTag = 500;

struct MonitorCell {
    std::string text;
    std::string tooltip;
    bool bold = false;
    bool red = false;    // text in kMonitorRed, else black
    bool alert = false;  // shows kMonitorAlertIcon

    uint32_t TextColor() const { return red ? kMonitorRed : 0; }
    int IconIndex() const { return alert ? kMonitorAlertIcon : -1; }
};

enum class MonitorRowKind { CpuGroup, Thread, MemGroup, Dimm, MxbGroup, MxbDimm, GfxGroup, PchGroup, PchChild };

struct MonitorRow {
    MonitorRowKind kind = MonitorRowKind::CpuGroup;
    uint32_t tag = 0;
    int socket = -1;
    bool expanded = false;
    std::array<MonitorCell, kMonitorItemCount> items;
    std::vector<MonitorRow> children;

    const std::string& Name() const { return items[0].text; }
};

using MonitorTree = std::vector<MonitorRow>;

// One bar cell of the grid; the writer keeps value within [min, max].
struct MonitorBar {
    std::string caption;
    uint32_t color = 0;  // COLORREF
    int barHeight = 10;
    int min = 0;
    int max = 100;
    int value = 0;
};

// Drawing of a bar cell: a bar of this width and height at the cell's top-left corner in the
// bar's colour, then the caption in black with the cell's top moved down by kMonitorCaptionDrop.
// The width is the cell's times value / (max - min), the value not offset by min; 0 for an
// empty range.
int MonitorBarWidth(const MonitorBar& bar, int cellWidth);
int MonitorBarHeight(const MonitorBar& bar, int cellHeight);
inline constexpr int kMonitorCaptionDrop = 8;

// One grid row: the bars of one thread slot of one socket.
struct MonitorGridRow {
    int socket = 0;
    int threadSlot = 0;
    std::string name;
    MonitorBar usage;               // item 1
    std::vector<MonitorBar> cores;  // item 2 + k
};

// What the rows are built from, read once from the started hardware model.
struct MonitorDimmSlot {
    int mc = 0;
    int channel = 0;
    int slot = 0;
    int channelIndex = 0;  // channel counted over the present controllers: its ChannelReadings
};

struct MonitorMxbRow {
    int row = 0;
    std::vector<MonitorDimmSlot> dimms;  // slot-major
};

struct MonitorSocketLayout {
    unsigned coreCount = 0;
    unsigned threadCount = 0;
    bool twinlane = false;
    bool graphics = false;
    bool knownServerGeneration = false;  // Dravik, Ostrel, Pellum or Quennor
    int mcCount = 0;
    int presentMcCount = 0;
    int channelCount = 0;
    int dimmCount = 0;
    bool mxb = false;
    std::vector<MonitorDimmSlot> dimms;  // present DIMMs in row order (not MXB)
    std::vector<MonitorMxbRow> mxbRows;  // present MXB rows (MXB)
};

struct MonitorLayout {
    std::vector<MonitorSocketLayout> sockets;
    int graphicsSocket = -1;  // the socket whose processor has the graphics sampler

    unsigned MaxCoreCount() const;
};

MonitorLayout ReadMonitorLayout(System& system);

// Rows with their names, tags and tooltips, every reading cell empty; groups collapsed.
MonitorTree BuildMonitorCpuTree(const MonitorLayout& layout);
MonitorTree BuildMonitorMemTree(const MonitorLayout& layout);
std::vector<MonitorGridRow> BuildMonitorGrid(const MonitorLayout& layout);
