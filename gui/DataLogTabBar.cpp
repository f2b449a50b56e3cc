/*
 * Keeps one optional colour per tab index and paints every tab itself. Only the current tab is
 * filled with its colour, and only when one has been set.
 */
#include "DataLogTabBar.h"

#include <QPainter>
#include <QStyleOptionTab>

void DataLogTabBar::SetTabColor(int index, const QColor& color)
{
    if (index < 0)
        return;
    // The list grows on demand; gap entries are default QColors, which are invalid and so paint
    // white.
    if (m_colors.size() <= static_cast<size_t>(index))
        m_colors.resize(static_cast<size_t>(index) + 1);
    m_colors[static_cast<size_t>(index)] = color;
    update();
}

QColor DataLogTabBar::TabColor(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_colors.size() ? m_colors[static_cast<size_t>(index)] : QColor();
}

void DataLogTabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
        // Shrinking by one pixel keeps the right and bottom edges of the outline inside the tab's
        // rect.
        const QRect rect = tabRect(i).adjusted(0, 0, -1, -1);
        const bool selected = i == currentIndex();
        const QColor color = TabColor(i);
        painter.setPen(QColor(128, 128, 128));
        painter.setBrush(selected && color.isValid() ? color : QColor(255, 255, 255));
        painter.drawRect(rect);
        painter.setPen(selected && color.isValid() ? QColor(255, 255, 255) : QColor(0, 0, 0));
        QFont font = painter.font();
        font.setBold(selected);
        painter.setFont(font);
        painter.drawText(rect, Qt::AlignCenter, tabText(i));
    }
}
