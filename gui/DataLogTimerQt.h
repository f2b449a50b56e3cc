#pragma once
#include <QTimer>

#include "gui/model/DataLogController.h"

// The Data Log page's timer as the controller drives it.
class DataLogTimerQt : public DataLogTimer {
public:
    explicit DataLogTimerQt(QObject* parent) : m_timer(parent) {}
    void Start(int periodMs) override { m_timer.start(periodMs); }
    void Stop() override { m_timer.stop(); }
    bool IsActive() const { return m_timer.isActive(); }
    int Interval() const { return m_timer.interval(); }
    QTimer& Timer() { return m_timer; }

private:
    QTimer m_timer;
};
