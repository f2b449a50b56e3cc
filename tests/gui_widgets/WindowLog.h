#pragma once
#include <gtest/gtest.h>

#include <QWidget>
#include <string>

#include "gui/LogListBox.h"

// The message log of a main window, as its log box holds it.
inline const MessageLogModel& WindowLog(const QWidget& window)
{
    const auto* box = window.findChild<CLogListBox*>("m_wndLog");
    EXPECT_NE(box, nullptr) << "m_wndLog";
    return box->Lines();
}

// Whether a line of the window's log holds `text`.
inline bool WindowLogHas(const QWidget& window, const std::string& text)
{
    const MessageLogModel& log = WindowLog(window);
    for (size_t i = 0; i < log.Count(); ++i)
        if (log.Line(i).find(text) != std::string::npos)
            return true;
    return false;
}

// The window's log as one text, a line each, without the lines' two-character marks.
inline std::string WindowLogText(const QWidget& window)
{
    const MessageLogModel& log = WindowLog(window);
    std::string text;
    for (size_t i = 0; i < log.Count(); ++i)
        text += log.Line(i).substr(2) + "\n";
    return text;
}
