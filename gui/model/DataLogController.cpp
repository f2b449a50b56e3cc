/*
 * Tracks whether logging runs, which timer period from UpdateIntervalTable is chosen and how much
 * time has been counted toward the stop-after limit, and drives the page's timer to match.
 */
#include "DataLogController.h"

#include <algorithm>

#include "gui/model/UpdateIntervalTable.h"

DataLogController::DataLogController(DataLogTimer& timer) : m_timer(timer) {}

const char* DataLogController::StartStopText() const
{
    return m_bLogging ? "Stop &Log" : "Start &Log";
}

int DataLogController::PeriodMs() const
{
    // The index is always in range: it starts at 4 and SetIntervalIndex clamps it.
    return UpdateIntervalTable[static_cast<size_t>(m_nIntervalIndex)];
}

void DataLogController::RestartTimer()
{
    // While stopped only the index changes; the new period takes effect on the next start.
    if (!m_bLogging)
        return;
    m_timer.Stop();
    m_dElapsedMs = 0;
    m_timer.Start(PeriodMs());
}

void DataLogController::StartStop()
{
    // Stopping is handled before the disabled check, so a running log can always be stopped, which
    // Disable relies on.
    if (m_bLogging) {
        m_bLogging = false;
        m_timer.Stop();
        return;
    }
    if (IsDisabled())
        return;
    m_bLogging = true;
    RestartTimer();
}

bool DataLogController::OnTick()
{
    // A tick already queued when logging stopped adds nothing.
    if (!m_bLogging)
        return false;
    if (m_nStopAfterSec != 0) {
        // Counts the nominal period, not measured time. Example: a 1000 ms period and a 5 s limit
        // stop logging on the fifth tick, which still returns true.
        m_dElapsedMs += PeriodMs();
        if (m_dElapsedMs / 1000.0 >= m_nStopAfterSec) {
            m_dElapsedMs = 0;
            StartStop();
        }
    }
    return true;
}

void DataLogController::SetIntervalIndex(int index)
{
    m_nIntervalIndex = std::clamp(index, 0, static_cast<int>(UpdateIntervalTable.size()) - 1);
    RestartTimer();
}

void DataLogController::Disable(std::string message)
{
    // An empty message is replaced, so IsDisabled turns true in every case.
    m_disabledMessage = message.empty() ? std::string("Data logging is not available.") : std::move(message);
    if (m_bLogging)
        StartStop();
}
