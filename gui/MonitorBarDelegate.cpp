/*
 * Paints the utilization grid's bar cells and sizes them to their captions. A cell the grid model
 * gives no bar for, or any cell of another model, falls back to the default delegate.
 */
#include "MonitorBarDelegate.h"

#include <QFontMetrics>
#include <QPainter>

#include "gui/Colors.h"
#include "gui/MonitorGridModel.h"

void MonitorBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const MonitorGridModel*>(index.model());
    const MonitorBar* bar = model ? model->Bar(index) : nullptr;
    // The name column and unknown models get normal item painting.
    if (!bar) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect cell = option.rect;
    painter->save();
    // If either size is zero or negative, nothing is filled, but the caption is still drawn.
    const int width = MonitorBarWidth(*bar, cell.width());
    const int height = MonitorBarHeight(*bar, cell.height());
    if (width > 0 && height > 0)
        painter->fillRect(QRect(cell.left(), cell.top(), width, height), ColorFromColorref(bar->color));
    painter->setPen(Qt::black);
    painter->setFont(option.font);
    // The caption is inset by kCaptionMargin on both sides, pushed down by kMonitorCaptionDrop,
    // and centred vertically in what remains.
    painter->drawText(cell.adjusted(kCaptionMargin, kMonitorCaptionDrop, -kCaptionMargin, 0),
                      Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(bar->caption));
    painter->restore();
}

QSize MonitorBarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const MonitorGridModel*>(index.model());
    if (!model || !model->Bar(index))
        return QStyledItemDelegate::sizeHint(option, index);
    const int item = model->Columns()[static_cast<size_t>(index.column())].item;
    const QFontMetrics metrics(option.font);
    // The caption built for 100 in this column's item sets the width as the widest one. The height
    // is the drop plus one text line.
    const QString widest = QString::fromStdString(MonitorBarCaption(100, item));
    return {metrics.horizontalAdvance(widest) + 2 * kCaptionMargin, kMonitorCaptionDrop + metrics.height()};
}
