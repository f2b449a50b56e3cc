/*
 * Turns one tick's readings into rows for one list by filling a reused builder row by row. Each
 * Add* call first takes a time cell, so the row counter moves once per call even when the call
 * adds nothing. All rows of a call share that time cell. Commit pads every row to the list's
 * column count and hands it to DataLogRows. CPU and graphics rows trim per cell; memory rows trim
 * before the row.
 */
#include "DataLogList.h"

#include <algorithm>

#include "gui/model/NumberText.h"

using namespace datalog;

namespace {

// Frequencies arrive in Hz and are shown as whole MHz.
constexpr double kMHz = 1'000'000.0;

}  // namespace

DataLogList::DataLogList(DataLogKind kind) : m_rows(kind) {}

std::string DataLogList::NextTimeCell(const Time& now)
{
    // Post-increment: the first call's cell carries counter 0.
    return FormatTimeCell(now, m_nRowCounter++);
}

void DataLogList::Commit(DataLogRows::Trim trim)
{
    // Pads missing trailing cells so that every row has the list's column count; extra cells are
    // not cut here.
    while (m_builder.CellCount() < m_rows.ColumnCount())
        m_builder.AddEmpty();
    m_rows.AddRow(m_builder.Build(), trim);
}

void DataLogList::AddCpuRows(const DataLogCpuSample& sample, const Time& now)
{
    const std::string time = NextTimeCell(now);
    // The skipped first call has still used counter 0, so the first CPU row shown carries 1.
    if (!m_bFirstRowDone) {
        m_bFirstRowDone = true;
        return;
    }
    // Without readings nothing is added, yet the counter has already moved.
    if (!sample.readings)
        return;
    const CPUReadings& r = sample.readings->cpu;
    const PackageThermalFlags& thermal = sample.readings->thermal;
    // Only bit 0 of each is kept; it becomes bit 3 of the thread rows' status and log cells.
    const unsigned b12 = thermal.statusBit12 & 1u;
    const unsigned b13 = thermal.logBit13 & 1u;

    DataLogRowBuilder& row = m_builder;
    row.Clear();
    row.Add(time);
    AppendUnsigned(row.NextCell(), sample.socket);
    // The core and thread columns stay empty on the socket row.
    row.AddEmpty();
    row.AddEmpty();
    AppendFixed(row.NextCell(), r.avgFrequency / kMHz, 0);
    AppendFixed(row.NextCell(), sample.readings->uncoreFrequency / kMHz, 0);
    AppendFixed(row.NextCell(), ShownUtilisation(r.avgUtilisation), 2);
    AppendFixed(row.NextCell(), ShownIpc(r.avgIPC), 2);
    for (double residency : {r.avgC0, r.avgC1, r.avgCoreC6, r.packageC2.value, r.packageC6.value})
        AppendFixed(row.NextCell(), ShownResidency(residency), 2);
    AppendUnsigned(row.NextCell(), r.packageTemperature.value);
    AppendUnsigned(row.NextCell(), r.packageDTS.value);
    // For the four-generation flag, the average voltage is shown instead of the package voltage.
    AppendFixed(row.NextCell(), sample.fourGeneration ? r.avgVoltage : r.packageVoltage.value, 3);
    AppendFixed(row.NextCell(), r.packagePower.value, 1);
    // Bits 0-3: status or log, PROCHOT, critical, bit 12 or 13.
    AppendHex(row.NextCell(), thermal.status);
    AppendHex(row.NextCell(), thermal.log);
    AppendFixed(row.NextCell(), thermal.margin, 3);
    Commit(DataLogRows::Trim::PerCell);

    // Log level index 0 stops after the socket row.
    if (m_nCpuLogLevel == 0)
        return;
    for (unsigned i = 0; i < sample.threadCount; ++i) {
        // With Twinlane, two logical processors share a core. For i = 5, the core is 2, the
        // core-wide values come from threads[2], and the thread column shows 1.
        const unsigned core = sample.twinlane ? i >> 1 : i;
        // A thread whose own record or core record is missing or out of range gets no row.
        if (i >= r.threads.size() || core >= r.threads.size() || !r.threads[i] || !r.threads[core])
            continue;
        const ThreadReadings& t = *r.threads[i];
        const ThreadReadings& c = *r.threads[core];
        // The odd thread of a Twinlane pair leaves the core-wide cells empty, so they appear once
        // per core.
        const bool secondThread = sample.twinlane && (i & 1u) != 0;

        row.Clear();
        row.Add(time);
        AppendUnsigned(row.NextCell(), sample.socket);
        AppendUnsigned(row.NextCell(), core);
        AppendUnsigned(row.NextCell(), sample.twinlane ? i & 1u : 0u);
        AppendFixed(row.NextCell(), t.frequency.value / kMHz, 0);
        // The uncore column stays empty on thread rows.
        row.AddEmpty();
        AppendFixed(row.NextCell(), ShownUtilisation(t.utilisation.value), 2);
        AppendFixed(row.NextCell(), ShownIpc(t.ipc), 2);
        AppendFixed(row.NextCell(), ShownResidency(t.c0Residency.value), 2);
        AppendFixed(row.NextCell(), ShownResidency(t.c1Residency.value), 2);
        AppendFixed(row.NextCell(), ShownResidency(c.coreC6Residency.value), 2);
        // The package C2 and C6 columns stay empty on thread rows.
        row.AddEmpty();
        row.AddEmpty();
        if (secondThread) {
            row.AddEmpty();
            row.AddEmpty();
        } else {
            AppendUnsigned(row.NextCell(), c.coreTemperature.value);
            AppendUnsigned(row.NextCell(), c.coreDTS.value);
        }
        if (sample.fourGeneration && !secondThread)
            AppendFixed(row.NextCell(), c.coreVoltage.value, 3);
        else
            row.AddEmpty();
        row.AddEmpty();
        if (secondThread) {
            row.AddEmpty();
            row.AddEmpty();
        } else {
            // For example, status 1, PROCHOT 1, critical 0 and bit 12 set give 1 + 2 + 8 = 11.
            AppendHex(row.NextCell(), b12 << 3 | (c.criticalTemperature.value & 1u) << 2 | (c.prochot.value & 1u) << 1 |
                                          (c.thermalStatus.value & 1u));
            AppendHex(row.NextCell(), b13 << 3 | (c.criticalTemperatureLog.value & 1u) << 2 |
                                          (c.prochotLog.value & 1u) << 1 | (c.thermalStatusLog.value & 1u));
        }
        // The margin column stays empty on thread rows.
        row.AddEmpty();
        // Each thread row is committed separately, so per-cell trimming runs for each row.
        Commit(DataLogRows::Trim::PerCell);
    }
}

void DataLogList::AddMemRows(const DataLogMemSample& sample, const Time& now)
{
    // Memory rows have no first-call skip, but the counter still moves when the readings are
    // missing.
    const std::string time = NextTimeCell(now);
    if (!sample.readings)
        return;
    const MEMReadings& r = *sample.readings;
    // Stays 0 when the socket has no DIMMs.
    uint32_t hottest = 0;
    // Any DIMM's logged over-temperature shows on the socket row, as on the Monitor's group row.
    unsigned logBits = 0;
    for (const DataLogDimm& dimm : sample.dimms) {
        // For example, one DIMM with log bits 1 and another with 4 give a socket value of 5.
        hottest = std::max(hottest, dimm.temperature);
        logBits |= dimm.logBits;
    }

    DataLogRowBuilder& row = m_builder;
    row.Clear();
    row.Add(time);
    AppendUnsigned(row.NextCell(), sample.socket);
    row.AddEmpty();
    row.AddEmpty();
    AppendUnsigned(row.NextCell(), hottest);
    AppendFixed(row.NextCell(), r.dramPower.value, 1);
    AppendFixed(row.NextCell(), r.totalReadBandwidth, 1);
    AppendFixed(row.NextCell(), r.totalWriteBandwidth, 1);
    AppendFixed(row.NextCell(), r.totalXelmarReadBandwidth, 1);
    AppendFixed(row.NextCell(), r.totalXelmarWriteBandwidth, 1);
    AppendHex(row.NextCell(), logBits);
    Commit(DataLogRows::Trim::BeforeRow);

    if (m_nMemLogLevel == 0)
        return;
    if (sample.mxb) {
        // Buffer rows fill only the socket and temperature cells; Commit pads the rest.
        for (uint32_t temperature : sample.mxbRowTemperatures) {
            row.Clear();
            row.Add(time);
            AppendUnsigned(row.NextCell(), sample.socket);
            row.AddEmpty();
            row.AddEmpty();
            AppendUnsigned(row.NextCell(), temperature);
            Commit(DataLogRows::Trim::BeforeRow);
        }
    }
    for (const DataLogDimm& dimm : sample.dimms) {
        row.Clear();
        row.Add(time);
        AppendUnsigned(row.NextCell(), sample.socket);
        AppendUnsigned(row.NextCell(), dimm.channel);
        AppendUnsigned(row.NextCell(), dimm.slot);
        AppendUnsigned(row.NextCell(), dimm.temperature);
        // On a buffer platform, DIMM rows stop after the temperature and Commit pads the remaining
        // cells.
        if (!sample.mxb) {
            row.AddEmpty();
            // The channel records are filled in the walk's channel order.
            const bool bandwidth = dimm.slot == 0 && dimm.channel < r.channels.size() && r.channels[dimm.channel];
            // The zero array only sets the count: without bandwidth, the loop writes four empty
            // cells.
            for (double value : bandwidth ? r.channels[dimm.channel]->bandwidth : std::array<double, 4>{}) {
                if (bandwidth)
                    AppendFixed(row.NextCell(), value, 1);
                else
                    row.AddEmpty();
            }
            AppendHex(row.NextCell(), dimm.logBits);
        }
        Commit(DataLogRows::Trim::BeforeRow);
    }
}

void DataLogList::AddGfxRow(const GraphicsReadings& sample, const Time& now)
{
    // Graphics rows have no first-call skip and no missing-readings case; every call adds exactly
    // one row.
    DataLogRowBuilder& row = m_builder;
    row.Clear();
    row.Add(NextTimeCell(now));
    AppendFixed(row.NextCell(), sample.frequencyMHz, 0);
    AppendUnsigned(row.NextCell(), sample.temperature);
    AppendFixed(row.NextCell(), sample.voltage, 3);
    AppendFixed(row.NextCell(), sample.power, 2);
    Commit(DataLogRows::Trim::PerCell);
}
