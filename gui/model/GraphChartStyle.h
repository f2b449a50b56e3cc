#pragma once
#include <array>
#include <cstdint>

// What the Graph chart shows and how it looks; colours are ARGB (0xAARRGGBB).

inline constexpr int kGraphSeriesCount = 8;

// Series index = position in the chart and in the legend.
enum GraphSeriesIndex : int {
    kSeriesCpuFrequency = 0,
    kSeriesCpuUsage,
    kSeriesCpuPower,
    kSeriesCpuTemperature,
    kSeriesTStat,
    kSeriesTLog,
    kSeriesMemPower,
    kSeriesMemTemperature,
};

enum class GraphAxis {
    Primary,    // left: "Power/Temperature"
    Secondary,  // right: "Frequency"
};

// Series i takes entry i mod 16.
inline constexpr std::array<uint32_t, 16> SeriesColors = {
    0xFF1E90FF, 0xFFA9A9A9, 0xFF32CD32, 0xFFFF8C00, 0xFFFF0000, 0xFF00008B, 0xFF228B22, 0xFFDA70D6,
    0xFF000080, 0xFF8FBC8B, 0xFF008B8B, 0xFF9400D3, 0xFF00008B, 0xFF00FFFF, 0xFF000000, 0xFFDC143C,
};

struct GraphSeriesStyle {
    const char* name;
    uint32_t colour;
    GraphAxis axis;
};

inline constexpr std::array<GraphSeriesStyle, kGraphSeriesCount> GraphSeriesStyles = {{
    {"CPU Freq", SeriesColors[0], GraphAxis::Secondary},
    {"CPU Usage", SeriesColors[1], GraphAxis::Primary},
    {"CPU Power", SeriesColors[2], GraphAxis::Primary},
    {"CPU Temp", SeriesColors[3], GraphAxis::Primary},
    {"T-Stat", SeriesColors[4], GraphAxis::Primary},
    {"T-Log", SeriesColors[5], GraphAxis::Primary},
    {"MEM Power", SeriesColors[6], GraphAxis::Primary},
    {"MEM Temp", SeriesColors[7], GraphAxis::Primary},
}};

inline constexpr int kGraphLineWidth = 3;   // pixels
inline constexpr int kGraphMarkerSize = 7;  // pixels; round markers, hidden until switched on

struct GraphValueAxisStyle {
    const char* title;
    double maxValue;    // the range's upper end until the data needs more (the range is automatic)
    int decimalPlaces;  // of the tick labels; -1 leaves them to the view
};

inline constexpr GraphValueAxisStyle kGraphPrimaryAxis = {"Power/Temperature", 250.1, 0};
inline constexpr GraphValueAxisStyle kGraphSecondaryAxis = {"Frequency", 5000.1, -1};
inline constexpr const char* kGraphArgumentAxisTitle = "";

// The legend sits below the diagram, centred, its entries left to right.

// The chart title, at the bottom right.
inline constexpr const char* kGraphTitle = "Use mouse wheel to zoom chart";
inline constexpr const char* kGraphTitleFont = "Tahoma";
inline constexpr int kGraphTitlePixelHeight = 16;
inline constexpr uint32_t kGraphTitleColour = 0xFF000000;

// The grey appearance: white backgrounds, grey frames, axes and grid, black texts.
inline constexpr uint32_t kGraphBackgroundColour = 0xFFFFFFFF;
inline constexpr uint32_t kGraphContentBorderColour = 0xFF858585;
inline constexpr uint32_t kGraphLegendBorderColour = 0xFFC0C0C0;
inline constexpr uint32_t kGraphDiagramBorderColour = 0xFFC0C0C0;
inline constexpr uint32_t kGraphAxisColour = 0xFF777777;
inline constexpr uint32_t kGraphGridColour = 0xFFE9E9E9;
inline constexpr uint32_t kGraphTextColour = 0xFF000000;
