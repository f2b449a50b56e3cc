#pragma once
#include <QIcon>

// The page's two 16 x 16 icons: kMonitorHeaderAlertIcon (grey "!") and kMonitorAlertIcon (red "!").
// Any other index gives a null icon.
QIcon MonitorIcon(int index);
