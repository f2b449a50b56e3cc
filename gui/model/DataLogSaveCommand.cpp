/*
 * Writes each given row list to its own file in the chosen format and collects one result per
 * file. Every name is built from the shared folder and stamp plus the suffix that the list's kind
 * maps to for that format. The HTML export takes no info block.
 */
#include "DataLogSaveCommand.h"

#include "gui/model/DataLogHtmlExport.h"
#include "gui/model/DataLogRows.h"

std::vector<DataLogSaveResult> SaveDataLogs(std::span<const DataLogRows* const> lists, DataLogFileFormat format,
                                            const std::string& folder, std::string_view stamp,
                                            const DataLogInfoBlockWriter& infoBlock)
{
    std::vector<DataLogSaveResult> results;
    for (const DataLogRows* rows : lists) {
        // A null entry is skipped and gets no result, so there can be fewer results than lists,
        // and they do not line up with the lists by index.
        if (!rows)
            continue;
        const DataLogFileSuffixes suffixes = DataLogSuffixesOf(rows->Kind());
        switch (format) {
        case DataLogFileFormat::Csv:
            results.push_back(SaveCsv(*rows, DataLogFileName(folder, stamp, suffixes.csv), infoBlock));
            break;
        case DataLogFileFormat::Text:
            results.push_back(SaveText(*rows, DataLogFileName(folder, stamp, suffixes.text), infoBlock));
            break;
        case DataLogFileFormat::Html:
            results.push_back(SaveHtml(*rows, DataLogFileName(folder, stamp, suffixes.html)));
            break;
        }
    }
    return results;
}
