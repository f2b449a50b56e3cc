/*
 * Shows the message log as a Qt list view over a line store. Each stored line begins with two
 * colour-index characters, foreground then background, followed by its text; the item model
 * exposes these through the display and colour roles, and a delegate draws the text with the log's
 * tab stops. Lines from any thread wait in a queue, which a repeating timer and each direct
 * AddLine drain into the model on the GUI thread, scrolling the last added line to the top. A
 * context menu, offered only when enabled, selects, copies or saves lines through replaceable
 * file-choice and error callbacks.
 */
#include "LogListBox.h"

#include <QApplication>
#include <QClipboard>
#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <algorithm>

#include "gui/Colors.h"

namespace {

QColor ColourAt(char index)
{
    // Going through unsigned char keeps a byte above 127 from becoming a negative index; any index
    // past the table falls back to entry 1.
    const auto i = static_cast<unsigned char>(index);
    const LogColour c = LogColorTable[i < LogColorTable.size() ? i : 1];
    return QColor(c.red, c.green, c.blue);
}

// Draws a line as the style draws an item, but its text with the log's own tab stops.
class LogLineDelegate : public QStyledItemDelegate {
public:
    explicit LogLineDelegate(CLogListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The text is taken out before the style draws, so the style paints background, selection
        // and focus but no text; the text is then drawn here with the list's tab stops.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        QStyle* style = item.widget ? item.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

        QTextOption layout(Qt::AlignLeft | Qt::AlignVCenter);
        layout.setWrapMode(QTextOption::NoWrap);
        layout.setTabStopDistance(m_list->TabStopDistance());
        const QPalette::ColorGroup group =
            item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->save();
        painter->setFont(item.font);
        painter->setPen(item.palette.color(
            group, item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        // kTextLeft indents the text by 2 pixels from the item's left edge.
        painter->drawText(QRectF(item.rect.adjusted(kTextLeft, 0, 0, 0)), text, layout);
        painter->restore();
    }

    static constexpr int kTextLeft = 2;

private:
    CLogListBox* m_list;
};

}  // namespace

CLogItemModel::CLogItemModel(MessageLogModel& lines, size_t lineLimit, QObject* parent)
    : QAbstractListModel(parent), m_lines(lines), m_lineLimit(lineLimit)
{
}

int CLogItemModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_lines.Count());
}

QVariant CLogItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || static_cast<size_t>(index.row()) >= m_lines.Count())
        return {};
    const std::string& line = m_lines.Line(static_cast<size_t>(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        // The two colour characters are skipped, so a line made of two colour bytes and "Done"
        // shows "Done"; a line of two characters or fewer shows empty text.
        return line.size() > 2 ? QString::fromUtf8(line.data() + 2, static_cast<qsizetype>(line.size() - 2))
                               : QString();
    // A missing colour character yields no role value, so the view's default colour applies.
    case Qt::ForegroundRole: return line.empty() ? QVariant() : QVariant(ColourAt(line[0]));
    case Qt::BackgroundRole: return line.size() < 2 ? QVariant() : QVariant(ColourAt(line[1]));
    default: return {};
    }
}

int CLogItemModel::AddLine(const QueuedLogLine& line)
{
    const size_t before = m_lines.Count();
    if (before >= m_lineLimit) {
        // The oldest lines make room: one reset redraws the list once.
        beginResetModel();
        const int index = m_lines.AddLine(line.colourIndex, line.text, line.when);
        endResetModel();
        return index;
    }
    // The new row goes at position `before`, just after the last existing row.
    beginInsertRows({}, static_cast<int>(before), static_cast<int>(before));
    const int index = m_lines.AddLine(line.colourIndex, line.text, line.when);
    endInsertRows();
    return index;
}

void CLogItemModel::ResetContent()
{
    beginResetModel();
    m_lines.ResetContent();
    endResetModel();
}

CLogListBox::CLogListBox(QWidget* parent)
    : QListView(parent), m_lines(kLineLimit), m_items(new CLogItemModel(m_lines, kLineLimit, this))
{
    setObjectName("m_wndLog");
    setModel(m_items);
    setItemDelegate(new LogLineDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, ColorFromColorref(0xFFFFFF));
    setPalette(colours);

    m_chooseSaveFile = [this](const QString& suggested) {
        QFileDialog dialog(this, "Save Log As", suggested, "Log files (*.log)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("log");
        dialog.selectFile(suggested);
        // An empty string signals a cancelled dialog, which SaveToFile takes as "do nothing".
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };
    m_showError = [this](const QString& text) { QMessageBox::critical(this, "KLF", text); };

    const auto addCommand = [this](const char* name, const char* text, void (CLogListBox::*command)()) {
        // Each action is parented to the list and kept in m_contextActions, so the same actions
        // are reused by every context menu.
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, command);
        m_contextActions.push_back(action);
    };
    addCommand("actSelectAll", "Select &All", &CLogListBox::SelectAll);
    addCommand("actCopy", "&Copy", &CLogListBox::Copy);
    addCommand("actSaveToFile", "&Save To File...", &CLogListBox::SaveToFile);

    connect(&m_drainTimer, &QTimer::timeout, this, &CLogListBox::DrainQueue);
    // The timer keeps draining worker lines every kDrainIntervalMs (100 ms) for the list's
    // lifetime.
    m_drainTimer.start(kDrainIntervalMs);
}

int CLogListBox::TabStopDistance() const
{
    // For example, if the letter c is 7 pixels wide, tabs stop every 56 pixels.
    return kTabChars * fontMetrics().horizontalAdvance(QLatin1Char('c'));
}

int CLogListBox::AddLine(int colourIndex, std::string_view text)
{
    // Queuing before draining keeps this line after every line still waiting from other threads.
    m_queue.AddLine(colourIndex, text);
    DrainQueue();
    return m_lines.TopIndex();
}

void CLogListBox::DrainQueue()
{
    // Stays -1 when nothing was waiting, so the view does not scroll.
    int last = -1;
    for (const QueuedLogLine& line : m_queue.Drain())
        last = m_items->AddLine(line);
    if (last >= 0)
        scrollTo(m_items->index(last), QAbstractItemView::PositionAtTop);
}

void CLogListBox::ResetContent() { m_items->ResetContent(); }

void CLogListBox::SelectAll() { selectAll(); }

void CLogListBox::Copy()
{
    std::vector<size_t> selected;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        selected.push_back(static_cast<size_t>(index.row()));
    const std::string text = m_lines.CopyText(selected);
    // An empty selection leaves the clipboard untouched.
    if (!text.empty())
        QApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void CLogListBox::SaveToFile()
{
    // The dialog suggests the name set through SetSaveName.
    const QString path = m_chooseSaveFile(QString::fromStdString(m_lines.m_strSaveName));
    if (path.isEmpty())
        return;
    const int error = m_lines.SaveToFile(path.toStdString());
    // A non-zero result is turned into a message for the user.
    if (error != 0)
        m_showError(QString::fromStdString(MessageLogModel::SaveErrorText(error)));
}

void CLogListBox::contextMenuEvent(QContextMenuEvent* event)
{
    // Without EnableContextMenu(true) no menu appears.
    if (!m_bContextMenu)
        return;
    QMenu menu(this);
    menu.setObjectName("MsgLog");
    menu.addActions(m_contextActions);
    // exec blocks until the user picks a command or dismisses the menu.
    menu.exec(event->globalPos());
}
