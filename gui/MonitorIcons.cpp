/*
 * Draws each alert icon once, as an exclamation mark of two filled rectangles on a transparent 16
 * x 16 pixmap, and hands out the grey or red one by index.
 */
#include "MonitorIcons.h"

#include <QPainter>
#include <QPixmap>

#include "gui/model/MonitorRows.h"

namespace {

QIcon Exclamation(const QColor& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRect(7, 2, 3, 8);
    painter.drawRect(7, 12, 3, 2);
    return QIcon(pixmap);
}

}  // namespace

QIcon MonitorIcon(int index)
{
    // Function-local statics paint each icon on the first call and reuse that same icon on every
    // later call.
    static const QIcon grey = Exclamation(QColor(128, 128, 128));
    static const QIcon red = Exclamation(QColor(220, 0, 0));
    if (index == kMonitorHeaderAlertIcon)
        return grey;
    if (index == kMonitorAlertIcon)
        return red;
    return {};
}
