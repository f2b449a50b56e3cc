#pragma once
#include <QStyledItemDelegate>

// Draws a grid bar cell: the bar at the cell's top-left in its colour, then the caption in black
// a few pixels lower so it stands below the bar's top.
class MonitorBarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A bar cell asks for room for the widest caption of its column below the caption drop, so
    // its text reads whole at every text size.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kCaptionMargin = 2;  // left and right of the caption
};
