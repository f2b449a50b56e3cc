/*
 * Holds the column titles and pixel widths of the Data Log page's CPU, memory and graphics lists,
 * and picks the table for a list kind.
 */
#include "DataLogColumns.h"

const std::array<DataLogColumn, 20> DataLogCpuColumns = {{
    {"Time", 100},          {"CPU", 50},      {"Core", 50},     {"Thread", 50},   {"CoreFreq (MHz)", 60},
    {"UncFreq (MHz)", 60},  {"Utils (%)", 60}, {"IPC", 30},     {"%C0", 30},      {"%C1", 30},
    {"%C6", 30},            {"%PC2", 30},     {"%PC6", 30},     {"Temp (C)", 40}, {"DTS", 40},
    {"Volt (V)", 50},       {"Power (W)", 70}, {"T-Stat", 60},  {"T-Log", 60},    {"T-Margin", 80},
}};

const std::array<DataLogColumn, 11> DataLogMemColumns = {{
    {"Time", 150},
    {"MEM", 50},
    {"Channel", 70},
    {"Slot", 50},
    {"Temp (C)", 60},
    {"Power (W)", 60},
    {"Read BW (MB)", 80},
    {"Write BW (MB)", 80},
    {"Xelmar Read BW (MB)", 80},
    {"Xelmar Write BW (MB)", 80},
    {"T-Log", 60},
}};

const std::array<DataLogColumn, 5> DataLogGfxColumns = {{
    {"Time", 150},
    {"Freq (MHz)", 60},
    {"Temp (C)", 40},
    {"Volt (V)", 50},
    {"Power (W)", 70},
}};

// Each array converts to a span over its whole length: 20, 11 or 5 columns.
std::span<const DataLogColumn> DataLogColumnsOf(DataLogKind kind)
{
    switch (kind) {
    case DataLogKind::Cpu:
        return DataLogCpuColumns;
    case DataLogKind::Mem:
        return DataLogMemColumns;
    case DataLogKind::Gfx:
        // Gfx breaks out of the switch so that it, and any value outside the enum, returns the
        // graphics table after the switch.
        break;
    }
    return DataLogGfxColumns;
}
