#pragma once
#include <QFont>
#include <QModelIndex>
#include <QString>
#include <vector>

class QAbstractItemView;
class QHeaderView;

// One cell a column must show whole: drawn by the view's delegate, `indent` pixels right of the
// column's left edge (a tree's depth).
struct FitCell {
    QModelIndex at;
    int indent = 0;
};

// The width a column of `view` needs to show its header title as the header draws it, and the
// given cells and texts (as cells in `textFont`) as the view's style draws them, whole at the
// view's font; never less than `minimum`.
int FittedColumnWidth(const QAbstractItemView& view, const QHeaderView& header, int column, int minimum,
                      const std::vector<FitCell>& cells, const QStringList& texts = {}, const QFont& textFont = {});
