#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Red, green, blue of one log colour.
struct LogColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// The 25 colours that the first two characters of a stored line index.
extern const std::array<LogColour, 25> LogColorTable;

// The lines of the message log, without the widget: each stored line is the foreground colour
// index as a character, the background index 2 as a character, the local time
// "%Y-%m-%d %H:%M:%S " and the text with every CR and LF turned into a blank. When the list is
// full (`lineLimit` lines), the 40 oldest lines (all but one when fewer) make room.
class MessageLogModel {
public:
    static constexpr int kBackgroundIndex = 2;
    static constexpr size_t kDropCount = 40;

    explicit MessageLogModel(size_t lineLimit = 30000);

    // Appends a line written at `when`; its index, or -1 when it was not added.
    int AddLine(int colourIndex, std::string_view text,
                std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
    void ResetContent();

    size_t Count() const { return m_lines.size(); }
    // The stored line, prefix characters included.
    const std::string& Line(size_t index) const { return m_lines.at(index); }
    // Index of the line to show at the top: the newest one added.
    int TopIndex() const { return m_topIndex; }

    // The selected lines (indices in any order, shown in list order) as clipboard text: each
    // without its colour characters, CR LF-terminated, tabs turned into blanks.
    std::string CopyText(const std::vector<size_t>& selected) const;
    // Writes every line, without its colour characters, each ended by CR LF. 0 or the errno value.
    int SaveToFile(const std::filesystem::path& path) const;
    // "Log file open error (ERR:%d)."
    static std::string SaveErrorText(int error);

    // Offered as the file name by Save To File; the main dialog sets "KLF_message".
    std::string m_strSaveName;

private:
    size_t m_lineLimit;
    std::deque<std::string> m_lines;
    int m_topIndex = -1;
};

// "%Y-%m-%d %H:%M:%S " in local time; empty when it cannot be formatted.
std::string LogTimePrefix(std::chrono::system_clock::time_point when);
