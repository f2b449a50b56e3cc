/*
 * Adjusts a proxied style for dense report trees. It trims the cell and header margins, and it
 * gives each item cell a 1-pixel grid line at its right edge. sizeFromContents widens every item
 * by the line's width. subElementRect shrinks the content rect by the same amount, so the check,
 * icon, text and focus rect stop before the line. drawPrimitive paints the line after the base
 * panel.
 */
#include "ReportTreeStyle.h"

#include <QPainter>
#include <QStyleOptionViewItem>

namespace {

constexpr int kGridLine = 1;
const QColor kGridColor(0xC0, 0xC0, 0xC0);

}  // namespace

int ReportTreeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_FocusFrameHMargin:
        return -1;  // a cell's text margin is this plus one: none, the grid line parts the cells
    case PM_HeaderMargin:
        // Header titles keep a 1-pixel margin.
        return 1;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize ReportTreeStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                        const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_ItemViewItem)
        result.rwidth() += kGridLine;
    return result;
}

QRect ReportTreeStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    switch (element) {
    case SE_ItemViewItemCheckIndicator:
    case SE_ItemViewItemDecoration:
    case SE_ItemViewItemText:
    case SE_ItemViewItemFocusRect:
        if (item) {
            // The cell's contents stop short of its grid line.
            QStyleOptionViewItem inside(*item);
            inside.rect.adjust(0, 0, -kGridLine, 0);
            return QProxyStyle::subElementRect(element, &inside, widget);
        }
        // Options that are not view items pass to the base class unchanged.
        break;
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

void ReportTreeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_PanelItemViewItem) {
        // Saving and restoring keeps the grid pen from leaking into later drawing.
        painter->save();
        painter->setPen(kGridColor);
        // topRight has x = left + width - 1, so the line takes the cell's last pixel column, which
        // subElementRect left free.
        painter->drawLine(option->rect.topRight(), option->rect.bottomRight());
        painter->restore();
    }
}
