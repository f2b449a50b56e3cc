#pragma once
#include <cstdint>
#include <string>
#include <vector>

// "%d Days" 0-30, "%d Hours" 0-23, "%d Minutes" 0-59.
std::vector<std::string> RunTimeDayEntries();
std::vector<std::string> RunTimeHourEntries();
std::vector<std::string> RunTimeMinuteEntries();

// Seconds a GUI test runs: 0 (until stopped) when looping, else the days, hours and minutes.
int64_t RunTimeSeconds(int days, int hours, int minutes, int loopForever);

// What the run-time dialog shows and stores. The lists always show what is stored: ticking
// "Loop until manually stopped" also puts the three lists back to their first entry.
class RunTimeModel {
public:
    RunTimeModel(int days, int hours, int minutes, int loopForever);

    void SetDays(int days);
    void SetHours(int hours);
    void SetMinutes(int minutes);
    // The loop box was clicked and now shows `ticked`.
    void SetLoop(bool ticked);

    int Days() const { return m_nDays; }
    int Hours() const { return m_nHours; }
    int Minutes() const { return m_nMinutes; }
    int LoopForever() const { return m_bLoopForever; }
    bool LoopTicked() const { return m_bLoopTicked; }
    const std::string& TotalText() const { return m_total; }

private:
    // Total label; ticks the loop box exactly when all three are 0.
    void UpdateTotalText();

    int m_nDays;
    int m_nHours;
    int m_nMinutes;
    int m_bLoopForever;
    bool m_bLoopTicked = false;
    std::string m_total;
};
