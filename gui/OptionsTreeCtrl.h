#pragma once
#include <QIcon>
#include <QTreeWidget>
#include <array>

#include "gui/model/OptionsTreeModel.h"

// A tree of check boxes and radio buttons over an OptionsTreeModel. The model holds the
// toggle rules; this view draws each item's glyph with the platform style and hands glyph
// clicks and Space to the model. Qt's own check states are not used.
class COptionsTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit COptionsTreeCtrl(QWidget* parent = nullptr);

    OptionsTreeModel& Model() { return m_model; }
    const OptionsTreeModel& Model() const { return m_model; }

    // Recreates the rows from the model; call after filling or emptying it.
    void Rebuild();
    // The row showing a model item (null when there is none).
    QTreeWidgetItem* ItemFor(OptionsTreeModel::ItemId id) const;
    // Where the glyph of a model item is drawn, in viewport coordinates.
    QRect GlyphRect(OptionsTreeModel::ItemId id) const;

    // Wide enough for every item with its glyph, indent and the vertical scroll bar, so no
    // item text is cut.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Emitted synchronously, inside the model's operation, for every item whose state changed.
    void OptionChanged(int item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int ItemsWidth() const;
    void MakeGlyphs();
    void RefreshGlyphs();
    void AddRows(OptionsTreeModel::ItemId parent, QTreeWidgetItem* parentRow);
    OptionsTreeModel::ItemId IdOf(const QTreeWidgetItem* row) const;
    OptionsTreeModel::ItemId GlyphHit(const QPoint& pos) const;

    OptionsTreeModel m_model;
    std::array<QIcon, kGlyphCount> m_glyphs;
    std::vector<QTreeWidgetItem*> m_rows;  // indexed by model item
};
