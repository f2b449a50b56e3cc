#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// `text` with &, <, >, " and ' as character references.
std::string HtmlEscape(std::string_view text);

// Face, text colour (COLORREF) and HTML size of the text in a table.
struct HtmlFont {
    std::string face;
    uint32_t colour = 0;
    int size = 2;
};

// One cell of the row being built: its text and the attribute text written inside its tag.
struct HtmlCell {
    std::string text;
    std::string attributes;
    void SetText(std::string_view value) { text.assign(value); }
};

// Writes HTML tables into a file. Every text put into the page is escaped. Every write is
// checked and the first failure is kept, so the caller learns at Close whether the whole document
// reached the disk.
class CHtmlLogger {
public:
    static constexpr uint32_t kEvenRowColour = 0xFFFFFF;
    static constexpr uint32_t kOddRowColour = 0xD3D3D3;

    CHtmlLogger() = default;
    // Ends the document when Close has not run, then closes the file.
    virtual ~CHtmlLogger();
    CHtmlLogger(const CHtmlLogger&) = delete;
    CHtmlLogger& operator=(const CHtmlLogger&) = delete;

    // Creates or empties the file; like the text logs, never through a link and never over
    // anything but a regular file of its own.
    bool Open(const std::filesystem::path& file);
    bool IsOpen() const { return m_file != nullptr; }

    // Writes text as it is (the caller escapes); true only when all of it was written.
    bool Write(std::string_view text);
    // Writes the text and "\n".
    bool WriteLine(std::string_view text);

    // Ends a table started before, then starts one of `columns` empty cells with an optional caption.
    bool StartTable(int columns, const HtmlFont* font, const std::string* caption);
    HtmlCell& Cell(int column) { return m_cells.at(static_cast<size_t>(column)); }
    int ColumnCount() const { return static_cast<int>(m_cells.size()); }
    // Writes the cells as one row, in the colour of its place (even rows white, odd rows grey).
    bool WriteRow(const HtmlFont* font, bool header);

    // Writes the end of the document (once, however often it is called), flushes and closes the
    // file. True when every write since Open, the flush and the close succeeded.
    bool Close();
    // The errno value of the first failure, 0 without one.
    int Error() const { return m_error; }

    std::string m_strFileName;

private:
    bool Fail();
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::vector<HtmlCell> m_cells;
    bool m_tableStarted = false;
    uint32_t m_clrEvenRow = kEvenRowColour;
    uint32_t m_clrOddRow = kOddRowColour;
    std::unique_ptr<std::FILE, Closer> m_file;
    bool m_documentEnded = false;
    int m_error = 0;
    int m_nRowCount = 0;
};
