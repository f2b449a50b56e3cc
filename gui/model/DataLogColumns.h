#pragma once
#include <array>
#include <span>

// The three lists of the Data Log page; the value is the list's index on the page.
enum class DataLogKind { Cpu = 0, Mem = 1, Gfx = 2 };

// One column of a data-log list: its title and its list width in pixels.
struct DataLogColumn {
    const char* title;
    int width;
};

extern const std::array<DataLogColumn, 20> DataLogCpuColumns;
extern const std::array<DataLogColumn, 11> DataLogMemColumns;
extern const std::array<DataLogColumn, 5> DataLogGfxColumns;

// The column table of a kind, in column order.
std::span<const DataLogColumn> DataLogColumnsOf(DataLogKind kind);
