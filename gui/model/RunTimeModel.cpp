/*
 * Holds the run-time dialog's three list choices and its loop box, and rebuilds the total label on
 * each change. A zero total and a ticked box are kept as one state: ticking the box zeroes the
 * lists, and all-zero lists tick the box.
 */
#include "RunTimeModel.h"

#include <algorithm>
#include <cstdio>

namespace {

std::vector<std::string> Entries(const char* format, int last)
{
    std::vector<std::string> entries;
    // The range includes last, so days give 31 entries, 0 through 30.
    for (int n = 0; n <= last; ++n) {
        char text[32];
        std::snprintf(text, sizeof text, format, n);
        entries.emplace_back(text);
    }
    return entries;
}

}  // namespace

std::vector<std::string> RunTimeDayEntries() { return Entries("%d Days", 30); }
std::vector<std::string> RunTimeHourEntries() { return Entries("%d Hours", 23); }
std::vector<std::string> RunTimeMinuteEntries() { return Entries("%d Minutes", 59); }

int64_t RunTimeSeconds(int days, int hours, int minutes, int loopForever)
{
    if (loopForever != 0)
        return 0;
    // The value is widened before multiplying. Example: 1 day, 2 hours and 3 minutes give
    // ((24+2)*60+3)*60 = 93780.
    return ((static_cast<int64_t>(days) * 24 + hours) * 60 + minutes) * 60;
}

RunTimeModel::RunTimeModel(int days, int hours, int minutes, int loopForever)
    // A configuration outside the lists shows their nearest entry.
    : m_nDays(std::clamp(days, 0, 30)),
      m_nHours(std::clamp(hours, 0, 23)),
      m_nMinutes(std::clamp(minutes, 0, 59)),
      m_bLoopForever(loopForever != 0 ? 1 : 0)
{
    // UpdateTotalText decides the box from the three values, then SetLoop applies that choice and
    // shows "Loop Forever" when the box is ticked.
    UpdateTotalText();
    SetLoop(m_bLoopTicked);
}

void RunTimeModel::SetDays(int days)
{
    m_nDays = std::clamp(days, 0, 30);
    UpdateTotalText();
}

void RunTimeModel::SetHours(int hours)
{
    m_nHours = std::clamp(hours, 0, 23);
    UpdateTotalText();
}

void RunTimeModel::SetMinutes(int minutes)
{
    m_nMinutes = std::clamp(minutes, 0, 59);
    UpdateTotalText();
}

void RunTimeModel::SetLoop(bool ticked)
{
    m_bLoopTicked = ticked;
    // Unticking while all three lists are still at 0 leaves the box ticked, because
    // UpdateTotalText ticks it for a zero total.
    if (!ticked) {
        m_bLoopForever = 0;
        UpdateTotalText();
        return;
    }
    m_nDays = m_nHours = m_nMinutes = 0;
    m_total = "Loop Forever";
    m_bLoopForever = 1;
}

void RunTimeModel::UpdateTotalText()
{
    char text[80];
    std::snprintf(text, sizeof text, "%d Days : %d Hours : %d Minutes", m_nDays, m_nHours, m_nMinutes);
    m_total = text;
    m_bLoopTicked = m_nDays == 0 && m_nHours == 0 && m_nMinutes == 0;
    // OK stores the box as it stands.
    m_bLoopForever = m_bLoopTicked ? 1 : 0;
}
