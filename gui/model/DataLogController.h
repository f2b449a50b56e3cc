#pragma once
#include <string>

// The page's timer, as the controller drives it.
class DataLogTimer {
public:
    virtual ~DataLogTimer() = default;
    virtual void Start(int periodMs) = 0;
    virtual void Stop() = 0;
};

// Start, stop and period of the Data Log page's logging, and the stop after a number of seconds,
// counted in nominal timer periods. Logging is off at first.
class DataLogController {
public:
    static constexpr int kInitialIntervalIndex = 4;  // 1000 ms

    explicit DataLogController(DataLogTimer& timer);

    bool IsLogging() const { return m_bLogging; }
    // "Stop &Log" while logging, "Start &Log" otherwise.
    const char* StartStopText() const;
    // The Start/Stop button. Starting restarts the timer and the count toward the stop-after limit.
    void StartStop();

    // A timer period has passed. True when the tick's rows are to be added: always while logging,
    // also on the tick that reaches the stop-after limit (which stops logging).
    bool OnTick();

    // Index into UpdateIntervalTable; while logging the timer restarts with the new period and
    // the count toward the limit starts again.
    void SetIntervalIndex(int index);
    int IntervalIndex() const { return m_nIntervalIndex; }
    int PeriodMs() const;

    // 0 never stops.
    void SetStopAfterSec(int seconds) { m_nStopAfterSec = seconds < 0 ? 0 : seconds; }
    int StopAfterSec() const { return m_nStopAfterSec; }
    double ElapsedMs() const { return m_dElapsedMs; }

    // The page could not be built whole: logging stays off and Start does nothing.
    void Disable(std::string message);
    bool IsDisabled() const { return !m_disabledMessage.empty(); }
    const std::string& DisabledMessage() const { return m_disabledMessage; }

private:
    void RestartTimer();

    DataLogTimer& m_timer;
    int m_nIntervalIndex = kInitialIntervalIndex;
    bool m_bLogging = false;
    int m_nStopAfterSec = 0;
    double m_dElapsedMs = 0;
    std::string m_disabledMessage;
};
