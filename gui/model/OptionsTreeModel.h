#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Image index of an item: the view draws glyph n for an item whose Glyph() is n.
enum OptionsGlyph : int {
    kGlyphUnchecked = 0,
    kGlyphChecked = 1,
    kGlyphRadioOff = 2,
    kGlyphRadioOn = 3,
    kGlyphUncheckedDisabled = 4,
    kGlyphCheckedDisabled = 5,
    kGlyphRadioOffDisabled = 6,
    kGlyphRadioOnDisabled = 7,
    kGlyphMixed = 8,
    kGlyphMixedDisabled = 9,
    kGlyphEmpty = 10,
    kGlyphEditField = 11,
    kGlyphComboButton = 12,
    kGlyphCount = 13,
};

enum class OptionsItemKind {
    Text,      // a plain caption, e.g. the heading of a radio group
    CheckBox,  // a check box; one with check-box children is a group that follows them
    Radio,     // a radio button; its radio siblings from the first child on form its group
};

// The items of an options tree and the rules for their check boxes and radio buttons, without
// the widget. A group's state follows its direct check-box children: all on checks it, some
// on shows it mixed, none on clears it. Clicking a group sets its children to the opposite of
// its own state, so a mixed group (which counts as on) clears. Every check box whose on-state
// changes, and the newly checked item of a radio group, is reported to the change handler at
// once, before the operation returns. Accessors and setters throw std::out_of_range for an item
// that does not exist; the operations below that name kNoItem accept it.
class OptionsTreeModel {
public:
    using ItemId = int;
    static constexpr ItemId kNoItem = -1;
    using ChangeHandler = std::function<void(ItemId)>;

    explicit OptionsTreeModel(ChangeHandler onChange = {});
    void SetChangeHandler(ChangeHandler onChange) { m_onChange = std::move(onChange); }
    // Called once after each operation that may have changed glyphs or items, so a view
    // repaints once per operation rather than per item. It must not throw.
    void SetRedrawHandler(std::function<void()> onRedraw) { m_onRedraw = std::move(onRedraw); }

    // Building; none of these reports a change. `parent` kNoItem adds a top-level item.
    ItemId AddCheckBox(ItemId parent, std::string text, bool checked = false);
    ItemId AddRadio(ItemId parent, std::string text, bool checked = false);
    ItemId AddText(ItemId parent, std::string text);
    void DeleteAllItems();

    size_t Count() const { return m_items.size(); }
    bool IsValid(ItemId item) const { return item >= 0 && static_cast<size_t>(item) < m_items.size(); }
    OptionsItemKind Kind(ItemId item) const { return At(item).kind; }
    const std::string& Text(ItemId item) const { return At(item).text; }
    ItemId Parent(ItemId item) const { return At(item).parent; }
    // Direct children in order; kNoItem gives the top-level items.
    const std::vector<ItemId>& Children(ItemId item) const;
    int Glyph(ItemId item) const { return At(item).glyph; }

    // A check box is on when checked or mixed; a radio item when checked.
    bool IsOn(ItemId item) const;
    bool IsMixed(ItemId item) const;
    bool IsEnabled(ItemId item) const;

    // Sets a check box as a host loading its state does: on is checked (mixed stays mixed),
    // off is unchecked; the result is enabled. No report, no group update.
    void SetCheckBox(ItemId item, bool on);
    // Greys an item out or back in, keeping its state. No report.
    void SetEnabled(ItemId item, bool enabled);

    // User input on an item's glyph: an enabled check box toggles, an enabled unchecked radio
    // item is selected; anything else is left alone. True when the item was acted on.
    bool Click(ItemId item);
    void SetCurrent(ItemId item) { m_current = IsValid(item) ? item : kNoItem; }
    ItemId Current() const { return m_current; }
    // Space acts on the current item as a click on its glyph does.
    bool PressSpace() { return Click(m_current); }

    // Sets the item and its direct check-box children to !wasOn, then recomputes the item's parent.
    void ToggleCheckBox(ItemId item, bool wasOn);
    // Recomputes a check-box group from its direct check-box children; reports the group when
    // it turns on or off (not when it turns mixed). Does nothing for other items.
    void UpdateGroupState(ItemId item);
    // Makes the item the checked member of its radio group; the others are unchecked.
    bool SelectRadio(ItemId item);
    // Checks the index-th radio child of `group` and unchecks the others.
    bool SelectRadioByIndex(ItemId group, int index);

private:
    struct Item {
        OptionsItemKind kind;
        std::string text;
        ItemId parent;
        int glyph;
        std::vector<ItemId> children;
    };

    ItemId Add(ItemId parent, OptionsItemKind kind, std::string text, int glyph);
    const Item& At(ItemId item) const { return m_items.at(static_cast<size_t>(item)); }
    Item& At(ItemId item) { return m_items.at(static_cast<size_t>(item)); }
    // The radio run at the start of `parent`'s children: every one but `chosen` unchecked.
    void CheckRadioAmong(ItemId parent, ItemId chosen);
    void Notify(ItemId item);

    // Holds the repaint back until the outermost operation ends.
    class RedrawBatch {
    public:
        explicit RedrawBatch(OptionsTreeModel& model) : m_model(model) { ++m_model.m_batchDepth; }
        ~RedrawBatch();
        RedrawBatch(const RedrawBatch&) = delete;
        RedrawBatch& operator=(const RedrawBatch&) = delete;

    private:
        OptionsTreeModel& m_model;
    };

    std::vector<Item> m_items;
    std::vector<ItemId> m_topLevel;
    ItemId m_current = kNoItem;
    ChangeHandler m_onChange;
    std::function<void()> m_onRedraw;
    int m_batchDepth = 0;
};
