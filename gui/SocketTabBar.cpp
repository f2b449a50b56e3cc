/*
 * Paints every tab itself as a framed rectangle instead of the style's tab shape. The current tab
 * is filled from a 16-colour table chosen by its index, and the rest are white. Text is white on
 * the current tab and black on the others.
 */
#include "gui/SocketTabBar.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <array>
#include <cstdint>

#include "gui/Colors.h"

namespace {
// 0x00BBGGRR; tab i takes entry i mod 16.
constexpr std::array<uint32_t, 16> SocketTabColors = {
    0xEFAE00, 0x00CD00, 0xC1608C, 0x051ED8, 0x9300FF, 0x3F75AA, 0x2700BE, 0x989593,
    0xCD5A6A, 0x238E6B, 0xFFE359, 0x353535, 0x800000, 0x3893FF, 0x8B3D48, 0x0A3360,
};
constexpr uint32_t kNormalBackground = 0xFFFFFF;
constexpr uint32_t kNormalText = 0x000000;
constexpr uint32_t kSelectedText = 0xFFFFFF;
}  // namespace

CSocketTabBar::CSocketTabBar(QWidget* parent) : QTabBar(parent)
{
    setShape(QTabBar::RoundedSouth);
    setUsesScrollButtons(true);
    setExpanding(false);
}

QColor CSocketTabBar::SelectedColor(int index) const
{
    // The index wraps. For example, tab 17 uses entry 17 % 16 = 1.
    return ColorFromColorref(SocketTabColors[static_cast<size_t>(index) % SocketTabColors.size()]);
}

void CSocketTabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor frame = palette().color(QPalette::Mid);
    for (int i = 0; i < count(); ++i) {
        // Shrinking by one keeps the 1-pixel outline, which drawRect puts one pixel past the width
        // and height, inside the tab's rect.
        const QRect r = tabRect(i).adjusted(0, 0, -1, -1);
        const bool selected = i == currentIndex();
        painter.setPen(frame);
        painter.setBrush(selected ? SelectedColor(i) : ColorFromColorref(kNormalBackground));
        painter.drawRect(r);
        painter.setPen(ColorFromColorref(selected ? kSelectedText : kNormalText));
        painter.drawText(r, Qt::AlignCenter, tabText(i));
    }
}
