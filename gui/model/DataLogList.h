#pragma once
#include "gui/model/DataLogFormat.h"
#include "gui/model/DataLogRows.h"
#include "gui/model/DataLogSamples.h"

// One list of the Data Log page without its widget: the rows, the row counter stamped into the
// time cells, the log levels and the builders that turn a tick's readings into rows.
class DataLogList {
public:
    explicit DataLogList(DataLogKind kind);

    DataLogKind Kind() const { return m_rows.Kind(); }
    DataLogRows& Rows() { return m_rows; }
    const DataLogRows& Rows() const { return m_rows; }

    // Log level index: 0 = level 1 (socket rows), otherwise level 2 (thread or DIMM rows too).
    int m_nCpuLogLevel = 0;
    int m_nMemLogLevel = 0;

    // The socket row, then at level 2 one row per logical processor. The very first call in the
    // list's life adds nothing: its records have no earlier sample to measure rates against.
    void AddCpuRows(const DataLogCpuSample& sample, const datalog::Time& now);
    // The socket row, then at level 2 the DIMM rows (buffer rows first on a buffer platform).
    void AddMemRows(const DataLogMemSample& sample, const datalog::Time& now);
    void AddGfxRow(const GraphicsReadings& sample, const datalog::Time& now);

    // Deletes every row; the row counter and the sort stay.
    void ClearRows() { m_rows.Clear(); }
    int RowCounter() const { return m_nRowCounter; }

private:
    // The time cell, then the row counter moves on.
    std::string NextTimeCell(const datalog::Time& now);
    void Commit(DataLogRows::Trim trim);

    DataLogRows m_rows;
    DataLogRowBuilder m_builder;
    bool m_bFirstRowDone = false;
    int m_nRowCounter = 0;
};
