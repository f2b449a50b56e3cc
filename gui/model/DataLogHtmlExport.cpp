/*
 * Writes one data-log list as an HTML table into the temporary path of a DataLogExportFile,
 * committing it only after the logger has closed without error. The steps run in order: create the
 * output, open the logger, write the doctype and head, start the table, write the header row,
 * write the rows from the bottom up, close, then commit. Every step that fails returns a Failed
 * result with its message and stops before the commit.
 */
#include "DataLogHtmlExport.h"

#include <string>
#include <system_error>

#include "gui/model/DataLogExportFile.h"
#include "gui/model/DataLogRows.h"
#include "gui/model/HtmlLogger.h"

namespace {

constexpr const char* kDoctype = "<!DOCTYPE HTML PUBLIC -//W3C//DTD HTML 3.2//EN>";
constexpr const char* kBodyLine = "<BODY BACKCOLOR=\"#FFFFFF\" TEXT=\"#000000\">";
constexpr const char* kTableFailedText = "Failed to create klf log in html.";

}  // namespace

const char* DataLogHtmlTitle(DataLogKind kind)
{
    // Gfx breaks out to the final return, as does any value outside the listed cases, so both get
    // the graphics title.
    switch (kind) {
    case DataLogKind::Cpu:
        return "KLF - CPU Data Log";
    case DataLogKind::Mem:
        return "KLF - Memory Data Log";
    case DataLogKind::Gfx:
        break;
    }
    return "KLF - Graphic Data Log";
}

DataLogSaveResult SaveHtml(const DataLogRows& rows, const std::filesystem::path& file)
{
    using Outcome = DataLogSaveResult::Outcome;
    const size_t n = rows.RowCount();
    // An empty list returns before any file is created.
    if (n == 0)
        return {Outcome::Empty, kDataLogEmptyText};

    const HtmlFont font{"Arial", 0x000000, 2};
    // The title line ends with a line end of its own, inside the TITLE and CAPTION tags.
    const std::string title = std::string(DataLogHtmlTitle(rows.Kind())) + " (" + std::to_string(n) + ")\n";
    DataLogExportFile output(file);
    if (!output.Create())
        return {Outcome::Failed, DataLogOpenErrorText(file, output.Error())};
    CHtmlLogger logger;
    // The logger's error number is read as a generic (errno-style) code when the message is built.
    auto error = [&logger] { return std::error_code(logger.Error(), std::generic_category()); };
    if (!logger.Open(output.TemporaryPath()))
        return {Outcome::Failed, DataLogOpenErrorText(file, error())};
    // Closes the logger before reporting, and the output is never committed.
    auto failed = [&] {
        logger.Close();
        return DataLogSaveResult{Outcome::Failed, DataLogWriteErrorText(file, error())};
    };
    const std::string head = "<HTML>\n<HEAD>\n <TITLE>" + HtmlEscape(title) + "</TITLE>\n</HEAD>\n\n" + kBodyLine;
    if (!logger.WriteLine(kDoctype) || !logger.WriteLine(head))
        return failed();
    // A StartTable failure with no logger error is not an I/O fault, so it gets its own fixed
    // message.
    if (!logger.StartTable(static_cast<int>(rows.ColumnCount()), &font, &title)) {
        if (logger.Error() != 0)
            return failed();
        logger.Close();
        return {Outcome::Failed, kTableFailedText};
    }

    const auto columns = rows.Columns();
    for (size_t c = 0; c < columns.size(); ++c)
        logger.Cell(static_cast<int>(c)).SetText(columns[c].title);
    logger.WriteRow(&font, true);
    // r-- > 0 counts n-1 down to 0 without wrapping the unsigned index; row n-1 is the oldest, at
    // the bottom.
    for (size_t r = n; r-- > 0;) {
        const DataLogRow& row = rows.Row(r);
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string_view text = row.Cell(c);
            logger.Cell(static_cast<int>(c)).SetText(text.empty() ? std::string_view("-") : text);
        }
        // A failed row is kept as the logger's error and reported at the end.
        logger.WriteRow(&font, false);
    }
    // Close also reports any error kept from the row writes above.
    if (!logger.Close())
        return {Outcome::Failed, DataLogWriteErrorText(file, error())};
    // Commit runs only after a clean close, so a partly written file is never put in place.
    if (!output.Commit())
        return {Outcome::Failed, DataLogWriteErrorText(file, output.Error())};
    return {Outcome::Saved, DataLogSavedText(file)};
}
