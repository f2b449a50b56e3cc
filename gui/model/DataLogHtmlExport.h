#pragma once
#include <filesystem>

#include "gui/model/DataLogExport.h"

// The title of a kind's HTML page: "KLF - CPU Data Log", "KLF - Memory Data Log", "KLF - Graphic Data Log".
const char* DataLogHtmlTitle(DataLogKind kind);

// One list as an HTML document holding one table: the caption "<title> (<row count>)", the column
// titles, then the rows from the bottom of the list to the top, empty cells as "-". No file for an
// empty list. Written under a temporary name and renamed into place at the end, as the text export:
// a failure to open, write, flush or close gives its error message and leaves no file, a table
// that cannot be started "Failed to create klf log in html.".
DataLogSaveResult SaveHtml(const DataLogRows& rows, const std::filesystem::path& file);
