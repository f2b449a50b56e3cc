/*
 * Shows an OptionsTreeModel as a one-column QTreeWidget whose row icons are pre-drawn check-box
 * and radio glyphs. Rebuild creates one QTreeWidgetItem per model item and stores the item's id
 * both in a data role and at that id in m_rows. RefreshGlyphs runs from the model's redraw handler
 * and sets each row's icon from the model's Glyph. Left clicks and double clicks inside a glyph's
 * rect go to the model's Click, and an unmodified Space goes to PressSpace. The current-item
 * signal keeps the model's current item in step, and model changes come back out as OptionChanged.
 */
#include "gui/OptionsTreeCtrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <algorithm>

namespace {

// This role holds the model item id on column 0 of each row.
constexpr int kIdRole = Qt::UserRole + 1;

}  // namespace

COptionsTreeCtrl::COptionsTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    MakeGlyphs();
    // The handlers capture this. The model is a member, so it dies with the view.
    m_model.SetChangeHandler([this](OptionsTreeModel::ItemId item) { emit OptionChanged(item); });
    m_model.SetRedrawHandler([this] { RefreshGlyphs(); });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* row, QTreeWidgetItem*) { m_model.SetCurrent(IdOf(row)); });
}

void COptionsTreeCtrl::MakeGlyphs()
{
    // The glyphs take the style's indicator size, and the icon size is set to match, so icons are
    // drawn unscaled.
    const int size = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    setIconSize(QSize(size, size));
    struct GlyphLook {
        int glyph;
        QStyle::PrimitiveElement element;
        QStyle::State state;
        bool enabled;
    };
    // Each entry names its slot in m_glyphs. Disabled looks drop State_Enabled and paint with the
    // Disabled palette group.
    const GlyphLook looks[] = {
        {kGlyphUnchecked, QStyle::PE_IndicatorCheckBox, QStyle::State_Off, true},
        {kGlyphChecked, QStyle::PE_IndicatorCheckBox, QStyle::State_On, true},
        {kGlyphRadioOff, QStyle::PE_IndicatorRadioButton, QStyle::State_Off, true},
        {kGlyphRadioOn, QStyle::PE_IndicatorRadioButton, QStyle::State_On, true},
        {kGlyphUncheckedDisabled, QStyle::PE_IndicatorCheckBox, QStyle::State_Off, false},
        {kGlyphCheckedDisabled, QStyle::PE_IndicatorCheckBox, QStyle::State_On, false},
        {kGlyphRadioOffDisabled, QStyle::PE_IndicatorRadioButton, QStyle::State_Off, false},
        {kGlyphRadioOnDisabled, QStyle::PE_IndicatorRadioButton, QStyle::State_On, false},
        {kGlyphMixed, QStyle::PE_IndicatorCheckBox, QStyle::State_NoChange, true},
        {kGlyphMixedDisabled, QStyle::PE_IndicatorCheckBox, QStyle::State_NoChange, false},
    };
    for (const GlyphLook& look : looks) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = QRect(0, 0, size, size);
        option.state = look.state | (look.enabled ? QStyle::State_Enabled : QStyle::State_None);
        if (!look.enabled)
            option.palette.setCurrentColorGroup(QPalette::Disabled);
        style()->drawPrimitive(look.element, &option, &painter, this);
        // The painter must end before the pixmap becomes an icon.
        painter.end();
        m_glyphs[static_cast<size_t>(look.glyph)] = QIcon(pixmap);
    }
    // Text items, edit markers and combo buttons draw no glyph here.
}

void COptionsTreeCtrl::Rebuild()
{
    clear();
    // The vector is sized first so that AddRows can store each row at its model id.
    m_rows.assign(m_model.Count(), nullptr);
    // Starting from kNoItem adds the top-level items, then their children depth-first.
    AddRows(OptionsTreeModel::kNoItem, nullptr);
    expandAll();
    RefreshGlyphs();
    // Item widths feed sizeHint, so the layout must ask for it again.
    updateGeometry();
}

void COptionsTreeCtrl::AddRows(OptionsTreeModel::ItemId parent, QTreeWidgetItem* parentRow)
{
    for (OptionsTreeModel::ItemId id : m_model.Children(parent)) {
        auto* row = new QTreeWidgetItem({QString::fromStdString(m_model.Text(id))});
        row->setData(0, kIdRole, id);
        if (parentRow)
            parentRow->addChild(row);
        else
            addTopLevelItem(row);
        m_rows[static_cast<size_t>(id)] = row;
        AddRows(id, row);
    }
}

void COptionsTreeCtrl::RefreshGlyphs()
{
    // A count mismatch means the rows are stale. Rebuild then calls this again with matching
    // sizes.
    if (m_rows.size() != m_model.Count()) {
        Rebuild();
        return;
    }
    for (size_t id = 0; id < m_rows.size(); ++id) {
        const int glyph = m_model.Glyph(static_cast<OptionsTreeModel::ItemId>(id));
        // Out-of-range glyphs, such as -1, get an empty icon.
        const bool drawn = glyph >= 0 && glyph < kGlyphCount;
        m_rows[id]->setIcon(0, drawn ? m_glyphs[static_cast<size_t>(glyph)] : QIcon());
    }
    viewport()->update();
}

int COptionsTreeCtrl::ItemsWidth() const
{
    // The tree opens every item, so all of them count.
    return sizeHintForColumn(0) + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
}

QSize COptionsTreeCtrl::sizeHint() const
{
    const QSize base = QTreeWidget::sizeHint();
    return {std::max(base.width(), ItemsWidth()), base.height()};
}

QSize COptionsTreeCtrl::minimumSizeHint() const
{
    const QSize base = QTreeWidget::minimumSizeHint();
    return {std::max(base.width(), ItemsWidth()), base.height()};
}

QTreeWidgetItem* COptionsTreeCtrl::ItemFor(OptionsTreeModel::ItemId id) const
{
    // Negative or too-large ids give null.
    return id >= 0 && static_cast<size_t>(id) < m_rows.size() ? m_rows[static_cast<size_t>(id)] : nullptr;
}

OptionsTreeModel::ItemId COptionsTreeCtrl::IdOf(const QTreeWidgetItem* row) const
{
    // A missing row gives kNoItem.
    return row ? row->data(0, kIdRole).toInt() : OptionsTreeModel::kNoItem;
}

QRect COptionsTreeCtrl::GlyphRect(OptionsTreeModel::ItemId id) const
{
    QTreeWidgetItem* row = ItemFor(id);
    if (!row)
        return {};
    const QModelIndex index = indexFromItem(row);
    QStyleOptionViewItem option;
    // The fields below copy what the delegate draws for this row, so the style places the
    // decoration rect where the icon actually is.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.icon = row->icon(0);
    option.decorationSize = iconSize();
    option.text = row->text(0);
    option.features |= QStyleOptionViewItem::HasDisplay;
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

OptionsTreeModel::ItemId COptionsTreeCtrl::GlyphHit(const QPoint& pos) const
{
    const OptionsTreeModel::ItemId id = IdOf(itemAt(pos));
    // The point must both land on a row and fall inside that row's glyph rect.
    return id != OptionsTreeModel::kNoItem && GlyphRect(id).contains(pos) ? id : OptionsTreeModel::kNoItem;
}

void COptionsTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    // The base class runs first, so selection and the model's current item follow the press before
    // Click runs.
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const OptionsTreeModel::ItemId id = GlyphHit(event->position().toPoint());
    if (id != OptionsTreeModel::kNoItem)
        m_model.Click(id);
}

void COptionsTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A fast second click on a glyph is another click, not an expand or collapse.
    if (event->button() == Qt::LeftButton && GlyphHit(event->position().toPoint()) != OptionsTreeModel::kNoItem) {
        m_model.Click(GlyphHit(event->position().toPoint()));
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void COptionsTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Re-syncing first makes the model act on the row the view shows as current.
        m_model.SetCurrent(IdOf(currentItem()));
        m_model.PressSpace();
        // Accepting and returning keeps the base class from also handling Space.
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
