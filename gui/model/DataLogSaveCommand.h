#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/model/DataLogExport.h"

class DataLogRows;

enum class DataLogFileFormat { Csv, Text, Html };

// A save command of the page: one file per list given (the page leaves out the graphics list
// without graphics), all named from one time stamp, each list with its own result.
std::vector<DataLogSaveResult> SaveDataLogs(std::span<const DataLogRows* const> lists, DataLogFileFormat format,
                                            const std::string& folder, std::string_view stamp,
                                            const DataLogInfoBlockWriter& infoBlock);
