#include "ColumnFit.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <algorithm>

namespace {

QStyleOptionViewItem CellOption(const QAbstractItemView& view, const QFont& font)
{
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.font = font;
    option.fontMetrics = QFontMetrics(font);
    option.widget = &view;
    return option;
}

}  // namespace

int FittedColumnWidth(const QAbstractItemView& view, const QHeaderView& header, int column, int minimum,
                      const std::vector<FitCell>& cells, const QStringList& texts, const QFont& textFont)
{
    // A table draws its grid line inside the cell.
    const auto* table = qobject_cast<const QTableView*>(&view);
    const int grid = table && table->showGrid() ? 1 : 0;
    int width = std::max(minimum, header.sectionSizeHint(column));
    const QStyleOptionViewItem option = CellOption(view, view.font());
    for (const FitCell& cell : cells) {
        if (!cell.at.isValid())
            continue;
        width = std::max(width, cell.indent + view.itemDelegateForIndex(cell.at)->sizeHint(option, cell.at).width() + grid);
    }
    if (!texts.isEmpty()) {
        // Measured as the delegate measures a cell of that text.
        QStyleOptionViewItem textOption = CellOption(view, textFont.resolve(view.font()));
        textOption.features = QStyleOptionViewItem::HasDisplay;
        for (const QString& text : texts) {
            textOption.text = text;
            width = std::max(width, view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &textOption, QSize(), &view).width() + grid);
        }
    }
    return width;
}
