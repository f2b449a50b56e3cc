/*
 * Turns a Data Log list into CSV or plain-text files and supplies the suffixes, file names and
 * user messages per list kind. WriteTextLog writes through DataLogExportFile: the file is created
 * under a temporary name, filled through platform::TextFile, and renamed into place by Commit only
 * after the last write, flush and close. Any early return lets the export file's destructor remove
 * the temporary file.
 */
#include "DataLogExport.h"

#include "gui/model/DataLogExportFile.h"
#include "gui/model/DataLogRows.h"
#include "platform/TextFile.h"

DataLogFileSuffixes DataLogSuffixesOf(DataLogKind kind)
{
    switch (kind) {
    case DataLogKind::Cpu:
        return {"cpu_klflog.csv", "KLF-CPU.txt", "KLF-CPU.html"};
    case DataLogKind::Mem:
        return {"mem_klflog.csv", "KLF-MEM.txt", "KLF-MEM.html"};
    case DataLogKind::Gfx:
        // Gfx and any value outside the enum get the graphics suffixes.
        break;
    }
    return {"gfx_klflog.csv", "KLF-GFX.txt", "KLF-GFX.html"};
}

std::filesystem::path DataLogFileName(const std::string& folder, std::string_view stamp, std::string_view suffix)
{
    std::string name = folder;
    // Example: folder "logs", stamp "T" and suffix "KLF-CPU.txt" give "logs/T_KLF-CPU.txt"; a
    // folder already ending in '/' gets no second one.
    if (!name.empty() && name.back() != '/')
        name += '/';
    name += stamp;
    name += '_';
    name += suffix;
    return name;
}

std::string DataLogSavedText(const std::filesystem::path& file)
{
    return "File '" + file.string() + "' was saved successfully.";
}

namespace {

std::string FailureText(const std::filesystem::path& file, const char* what, std::error_code error)
{
    // A failure reported without an error code still gets a system text, that of an I/O error.
    if (!error)
        error = std::make_error_code(std::errc::io_error);
    return "Log file '" + file.string() + "' " + what + " error: " + error.message() + ".";
}

}  // namespace

std::string DataLogOpenErrorText(const std::filesystem::path& file, std::error_code error)
{
    return FailureText(file, "open", error);
}

std::string DataLogWriteErrorText(const std::filesystem::path& file, std::error_code error)
{
    return FailureText(file, "write", error);
}

namespace {

DataLogSaveResult OpenFailed(const std::filesystem::path& file, std::error_code error)
{
    return {DataLogSaveResult::Outcome::Failed, DataLogOpenErrorText(file, error)};
}

DataLogSaveResult WriteFailed(const std::filesystem::path& file, std::error_code error)
{
    return {DataLogSaveResult::Outcome::Failed, DataLogWriteErrorText(file, error)};
}

}  // namespace

DataLogSaveResult WriteTextLog(const DataLogRows& rows, const std::filesystem::path& file, char separator,
                               const DataLogInfoBlockWriter& infoBlock)
{
    const size_t n = rows.RowCount();
    // An empty list creates no file at all, not even a temporary one.
    if (n == 0)
        return {DataLogSaveResult::Outcome::Empty, kDataLogEmptyText};
    DataLogExportFile output(file);
    if (!output.Create())
        return OpenFailed(file, output.Error());
    platform::TextFile text;
    if (!text.Open(output.TemporaryPath(), platform::TextFile::Mode::Replace))
        return OpenFailed(file, text.Error());
    // A failing information block closes the file and returns; the temporary file, never renamed,
    // is removed when `output` goes out of scope.
    if (infoBlock && !infoBlock(text)) {
        text.Close();
        return WriteFailed(file, text.Error());
    }

    // Lines are gathered into large pieces: one write per row would cap the speed well below the disk's.
    constexpr size_t kPiece = 256 * 1024;
    std::string piece;
    // The extra room holds the row that pushes the piece past the threshold, so appending rarely
    // reallocates.
    piece.reserve(kPiece + 4096);
    // Every title and every cell is followed by the separator, including the last one on a line.
    for (const DataLogColumn& column : rows.Columns()) {
        piece += column.title;
        piece += separator;
    }
    piece += '\n';
    const size_t columns = rows.ColumnCount();
    // Counts down from n - 1 to 0, so the last row of the list is written first.
    for (size_t r = n; r-- > 0;) {
        const DataLogRow& row = rows.Row(r);
        for (size_t c = 0; c < columns; ++c) {
            piece += row.Cell(c);
            piece += separator;
        }
        piece += '\n';
        // Example: with rows of about 200 bytes, a piece is written roughly every 1300 rows.
        if (piece.size() >= kPiece) {
            if (!text.WriteString(piece)) {
                text.Close();
                return WriteFailed(file, text.Error());
            }
            piece.clear();
        }
    }
    // The last partial piece is written here, then the file is flushed and closed before Commit,
    // so the rename only ever applies to a complete file.
    if (!text.WriteString(piece) || !text.Flush() || !text.Close()) {
        text.Close();
        return WriteFailed(file, text.Error());
    }
    // The rename is the only step that puts the file under its final name.
    if (!output.Commit())
        return WriteFailed(file, output.Error());
    return {DataLogSaveResult::Outcome::Saved, DataLogSavedText(file)};
}
