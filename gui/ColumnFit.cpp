#include "ColumnFit.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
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

// The room a header section needs for its title and icon. Qt's own hint reserves a bold
// title's width, which a header draws only for a highlighted section.
int TitleWidth(const QHeaderView& header, int column)
{
    const QAbstractItemModel* model = header.model();
    QStyleOptionHeader option;
    option.initFrom(&header);
    option.orientation = header.orientation();
    option.section = column;
    option.text = model->headerData(column, header.orientation()).toString();
    const QVariant icon = model->headerData(column, header.orientation(), Qt::DecorationRole);
    option.icon = icon.value<QIcon>();
    if (option.icon.isNull())
        option.icon = icon.value<QPixmap>();
    QFont font = header.font();
    font.setBold(header.highlightSections());
    option.fontMetrics = QFontMetrics(font);
    return header.style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header).width();
}

}  // namespace

int FittedColumnWidth(const QAbstractItemView& view, const QHeaderView& header, int column, int minimum,
                      const std::vector<FitCell>& cells, const QStringList& texts, const QFont& textFont)
{
    // A table draws its grid line inside the cell.
    const auto* table = qobject_cast<const QTableView*>(&view);
    const int grid = table && table->showGrid() ? 1 : 0;
    int width = std::max(minimum, TitleWidth(header, column));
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
