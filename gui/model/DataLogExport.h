#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "gui/model/DataLogColumns.h"

class DataLogRows;
namespace platform {
class TextFile;
}

// What an export tells the user: one message box per list.
struct DataLogSaveResult {
    enum class Outcome { Saved, Empty, Failed };
    Outcome outcome = Outcome::Failed;
    std::string message;
    // Shown with the error icon.
    bool IsError() const { return outcome == Outcome::Failed; }
};

// Writes the processor information block at the top of a CSV or text file; false when a line
// could not be written.
using DataLogInfoBlockWriter = std::function<bool(platform::TextFile&)>;

// The suffixes of the files a save command writes for a list.
struct DataLogFileSuffixes {
    const char* csv;
    const char* text;
    const char* html;
};
DataLogFileSuffixes DataLogSuffixesOf(DataLogKind kind);

// folder, "/" when the folder is not empty and does not end with one, the stamp, "_", the suffix.
std::filesystem::path DataLogFileName(const std::string& folder, std::string_view stamp, std::string_view suffix);

// The messages of the exports; a failure names the file and the system's text for its error.
inline constexpr const char* kDataLogEmptyText = "Log is empty!";
std::string DataLogSavedText(const std::filesystem::path& file);
std::string DataLogOpenErrorText(const std::filesystem::path& file, std::error_code error);
std::string DataLogWriteErrorText(const std::filesystem::path& file, std::error_code error);

// The information block, the column titles, then the rows from the bottom of the list to the top,
// every title and cell followed by `separator`; lines end in CR LF. No file for an empty list.
// Written under a temporary name and renamed into place at the end (DataLogExportFile): any failure
// to open, write, flush or close the file is the error message, never the saved one, and leaves
// nothing under the file's name.
DataLogSaveResult WriteTextLog(const DataLogRows& rows, const std::filesystem::path& file, char separator,
                               const DataLogInfoBlockWriter& infoBlock);
inline DataLogSaveResult SaveCsv(const DataLogRows& rows, const std::filesystem::path& file,
                                 const DataLogInfoBlockWriter& infoBlock)
{
    return WriteTextLog(rows, file, ',', infoBlock);
}
inline DataLogSaveResult SaveText(const DataLogRows& rows, const std::filesystem::path& file,
                                  const DataLogInfoBlockWriter& infoBlock)
{
    return WriteTextLog(rows, file, ' ', infoBlock);
}
