/*
 * Builds stored log lines from a colour index, a local time prefix and the message text, and drops
 * the oldest lines when the limit is reached. Every stored line starts with two colour characters,
 * and Body strips them before copying or saving. CopyText produces clipboard text from a
 * selection, and SaveToFile writes every line, returning an errno value.
 */
#include "MessageLogModel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>

// The first two characters of each stored line are indices into this table.
const std::array<LogColour, 25> LogColorTable = {{
    {0, 0, 0},       {0, 0, 0},       {255, 255, 255}, {0, 0, 255},     {255, 0, 0},
    {0, 255, 0},     {255, 255, 0},   {255, 165, 0},   {238, 232, 205}, {255, 0, 0},
    {144, 238, 144}, {0, 0, 255},     {224, 255, 255}, {176, 196, 222}, {211, 211, 211},
    {24, 116, 205},  {65, 105, 225},  {50, 205, 50},   {255, 250, 205}, {34, 139, 34},
    {245, 245, 245}, {255, 99, 71},   {238, 0, 0},     {0, 0, 128},     {0, 128, 128},
}};

namespace {

// The text of a stored line without its two colour characters.
std::string_view Body(const std::string& line)
{
    // A line of exactly two characters (empty text, no time prefix) gives an empty body.
    return line.size() > 2 ? std::string_view(line).substr(2) : std::string_view();
}

}  // namespace

std::string LogTimePrefix(std::chrono::system_clock::time_point when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // If the local time cannot be computed, the prefix is empty and the line carries no time.
    if (localtime_r(&t, &local) == nullptr)
        return {};
    char text[64];
    // strftime returns 0 when the text does not fit; this format produces 20 characters, well
    // within 64.
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return std::string(text, n);
}

MessageLogModel::MessageLogModel(size_t lineLimit) : m_lineLimit(std::max<size_t>(lineLimit, 1)) {}

int MessageLogModel::AddLine(int colourIndex, std::string_view text, std::chrono::system_clock::time_point when)
{
    std::string body(text);
    std::replace(body.begin(), body.end(), '\r', ' ');
    std::replace(body.begin(), body.end(), '\n', ' ');
    // A negative index becomes a huge unsigned value, so it falls back to colour 1 just as any
    // index of 25 or more does.
    const unsigned index = static_cast<unsigned>(colourIndex);
    const char foreground = static_cast<char>(index < LogColorTable.size() ? index : 1);

    std::string line;
    line += foreground;
    line += static_cast<char>(kBackgroundIndex);
    line += LogTimePrefix(when);
    line += body;

    // With the default limit of 30000 and a full list, 40 lines are dropped, leaving 29960 before
    // the new line is appended. With a limit of 10 and 10 lines, 9 are dropped. A limit of 1 with
    // one line returns -1 and adds nothing.
    if (m_lines.size() >= m_lineLimit) {
        if (m_lines.size() < 2)
            return -1;
        const size_t drop = m_lines.size() >= kDropCount ? kDropCount : m_lines.size() - 1;
        m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(drop));
        if (m_lines.size() >= m_lineLimit)
            return -1;
    }
    m_lines.push_back(std::move(line));
    // The newest line becomes the top index, which is also the value returned.
    m_topIndex = static_cast<int>(m_lines.size() - 1);
    return m_topIndex;
}

void MessageLogModel::ResetContent()
{
    m_lines.clear();
    m_topIndex = -1;
}

std::string MessageLogModel::CopyText(const std::vector<size_t>& selected) const
{
    std::vector<size_t> order(selected);
    // Sorting and deduplicating means a repeated index is copied once and lines come out in list
    // order.
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    std::string result;
    for (size_t i : order) {
        if (i >= m_lines.size())
            continue;
        std::string_view body = Body(m_lines[i]);
        if (body.empty())
            continue;
        while (!body.empty() && (body.front() == '\r' || body.front() == '\n'))
            body.remove_prefix(1);
        while (!body.empty() && (body.back() == '\r' || body.back() == '\n'))
            body.remove_suffix(1);
        std::string piece(body);
        // AddLine has already turned each LF into a blank, so a stored piece normally gets CR LF
        // appended.
        if (piece.find('\n') == std::string::npos)
            piece += "\r\n";
        std::replace(piece.begin(), piece.end(), '\t', ' ');
        result += piece;
    }
    return result;
}

int MessageLogModel::SaveToFile(const std::filesystem::path& path) const
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // An errno of 0 becomes EIO, so a failure is never reported as 0.
    if (file == nullptr)
        return errno != 0 ? errno : EIO;
    bool ok = true;
    for (const auto& line : m_lines) {
        const std::string_view body = Body(line);
        // After the first failed write, ok short-circuits and nothing further is written.
        ok = ok && std::fwrite(body.data(), 1, body.size(), file) == body.size();
        ok = ok && std::fwrite("\r\n", 1, 2, file) == 2;
    }
    const int writeError = ok ? 0 : (errno != 0 ? errno : EIO);
    // A close error is reported only when every write succeeded; otherwise the write error wins.
    if (std::fclose(file) != 0 && ok)
        return errno != 0 ? errno : EIO;
    return writeError;
}

std::string MessageLogModel::SaveErrorText(int error)
{
    char text[64];
    // The text says "open error" for every code, including write and close failures.
    std::snprintf(text, sizeof text, "Log file open error (ERR:%d).", error);
    return text;
}
