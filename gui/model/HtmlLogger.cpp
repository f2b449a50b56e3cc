/*
 * Builds HTML table documents in a file. Open replaces the file and clears the error state;
 * StartTable ends any previous table and sets up a fresh row of empty cells. Callers fill the
 * cells through Cell and emit them with WriteRow, and Close appends the closing tags, flushes and
 * closes. Every write and the final flush and close route failures to Fail, which keeps only the
 * first errno, so Close can report whether anything failed since Open.
 */
#include "HtmlLogger.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/TextFile.h"

std::string HtmlEscape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

namespace {

// "#%06X" of a COLORREF as it stands.
void AppendColour(std::string& out, uint32_t colour)
{
    char digits[8];
    // Only the low 24 bits are formatted, and to_chars writes lowercase hex without leading zeros,
    // so zeros are padded in front and the letters raised: 0xFF00 comes out as "ff00" and is
    // written #00FF00.
    const auto end = std::to_chars(digits, digits + sizeof digits, colour & 0xFFFFFFu, 16).ptr;
    out += '#';
    out.append(static_cast<size_t>(6 - std::min<long>(end - digits, 6)), '0');
    for (const char* c = digits; c != end; ++c)
        out += *c >= 'a' && *c <= 'f' ? static_cast<char>(*c - 'a' + 'A') : *c;
}

}  // namespace

CHtmlLogger::~CHtmlLogger()
{
    Close();
}

bool CHtmlLogger::Fail()
{
    // Only the first failure is kept; a failing call that left errno at 0 is recorded as EIO, so
    // Error is never 0 after a failure. Returning false lets callers write "... || Fail()".
    if (m_error == 0)
        m_error = errno != 0 ? errno : EIO;
    return false;
}

bool CHtmlLogger::Open(const std::filesystem::path& file)
{
    // Closing first ends any document still open; its outcome is dropped when m_error is reset
    // just below.
    Close();
    m_error = 0;
    m_documentEnded = false;
    m_tableStarted = false;
    m_strFileName = file.string();
    std::error_code error;
    m_file.reset(platform::OpenStreamForReplace(file, error));
    // The error code from the failed open is kept for Error and Close.
    if (!m_file)
        m_error = error.value();
    return m_file != nullptr;
}

bool CHtmlLogger::Write(std::string_view text)
{
    if (!m_file) {
        errno = EBADF;
        return Fail();
    }
    // errno is cleared first so Fail records this write's own errno, or EIO when fwrite set none.
    errno = 0;
    return std::fwrite(text.data(), 1, text.size(), m_file.get()) == text.size() || Fail();
}

bool CHtmlLogger::WriteLine(std::string_view text)
{
    const bool written = Write(text);
    // The newline goes out even when the text failed, and the result is true only when both writes
    // succeeded.
    return Write("\n") && written;
}

bool CHtmlLogger::StartTable(int columns, const HtmlFont* font, const std::string* caption)
{
    m_nRowCount = 0;
    if (!m_file || columns <= 0)
        return false;
    // A previous table is ended before the new one; the first table of a document gets no closing
    // tag here.
    if (m_tableStarted && !WriteLine("</TABLE><br>"))
        return false;
    // The cells are reset and m_tableStarted set before the opening tag is written, so even if
    // that write fails a later StartTable still ends this table.
    m_cells.assign(static_cast<size_t>(columns), HtmlCell{});
    m_tableStarted = true;
    if (!WriteLine("<TABLE WIDTH=\"100%\" BORDER=1 CELLSPACING=\"0\" ALIGN=\"CENTER\">"))
        return false;
    if (!caption)
        return true;
    std::string line = "<CAPTION ALIGN=\"TOP\">";
    if (font)
        line += "<FONT FACE =\"" + HtmlEscape(font->face) + "\">";
    line += "<FONT size=\"5\">" + HtmlEscape(*caption) + "</FONT></CAPTION>";
    return WriteLine(line);
}

bool CHtmlLogger::WriteRow(const HtmlFont* font, bool header)
{
    if (!m_tableStarted)
        return false;
    // m_nRowCount grows only after a successful write, so a failed row does not shift the stripes,
    // and it restarts at 0 in each StartTable.
    const uint32_t background = m_nRowCount % 2 != 0 ? m_clrOddRow : m_clrEvenRow;
    const char* tag = header ? "TH" : "TD";
    std::string row = "<TR ALIGN=\"CENTER\">";
    const std::string face = font ? HtmlEscape(font->face) : std::string();
    for (const HtmlCell& cell : m_cells) {
        row += '<';
        row += tag;
        // A cell's attributes are written only when a font is given.
        if (font) {
            row += ' ';
            row += cell.attributes;
        }
        row += " BGCOLOR=\"";
        AppendColour(row, background);
        row += "\">";
        if (font) {
            row += "<FONT FACE=\"" + face + "\"><FONT SIZE=\"" + std::to_string(font->size) + "\" COLOR=\"";
            AppendColour(row, font->colour);
            row += "\">";
        }
        row += HtmlEscape(cell.text);
        if (font)
            row += "</FONT>";
    }
    row += " \n";
    if (!Write(row))
        return false;
    ++m_nRowCount;
    return true;
}

bool CHtmlLogger::Close()
{
    m_nRowCount = 0;
    m_cells.clear();
    if (!m_file)
        return m_error == 0;
    if (!m_documentEnded) {
        m_documentEnded = true;
        Write("\n</TABLE>\n</BODY>\n</HTML>\n");
    }
    errno = 0;
    if (std::fflush(m_file.get()) != 0)
        Fail();
    errno = 0;
    // release hands the stream to fclose, so the deleter does not close it a second time; flush
    // and close failures go through Fail, so an earlier write error stays the one reported.
    if (std::fclose(m_file.release()) != 0)
        Fail();
    return m_error == 0;
}
