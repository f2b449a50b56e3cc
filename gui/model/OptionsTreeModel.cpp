/*
 * Stores the option tree as a flat vector of items whose ids are their indices; each item keeps
 * its parent and its own child list, and the top-level ids are kept in a separate list. A glyph
 * value holds both an item's state and whether it is enabled, so the helpers below read state from
 * the glyph. Click and PressSpace route to ToggleCheckBox or SelectRadio, which rewrite glyphs,
 * report changes through Notify and recompute the parent group. Each changing operation opens a
 * RedrawBatch.
 */
#include "gui/model/OptionsTreeModel.h"


namespace {

// Mixed counts as on, enabled or not, which is why clicking a mixed group clears it.
bool IsCheckBoxOn(int glyph)
{
    return glyph == kGlyphChecked || glyph == kGlyphCheckedDisabled || glyph == kGlyphMixed ||
           glyph == kGlyphMixedDisabled;
}

bool IsCheckBoxEnabled(int glyph) { return glyph == kGlyphUnchecked || glyph == kGlyphChecked || glyph == kGlyphMixed; }

bool IsRadioChecked(int glyph) { return glyph == kGlyphRadioOn || glyph == kGlyphRadioOnDisabled; }

bool IsRadioEnabled(int glyph) { return glyph == kGlyphRadioOff || glyph == kGlyphRadioOn; }

}  // namespace

OptionsTreeModel::OptionsTreeModel(ChangeHandler onChange) : m_onChange(std::move(onChange)) {}

OptionsTreeModel::RedrawBatch::~RedrawBatch()
{
    // The depth returns to 0 only when the outermost batch ends, so the nested batches opened by
    // SetCheckBox and UpdateGroupState inside ToggleCheckBox add no repaints.
    if (--m_model.m_batchDepth == 0 && m_model.m_onRedraw)
        m_model.m_onRedraw();
}

OptionsTreeModel::ItemId OptionsTreeModel::AddCheckBox(ItemId parent, std::string text, bool checked)
{
    return Add(parent, OptionsItemKind::CheckBox, std::move(text), checked ? kGlyphChecked : kGlyphUnchecked);
}

OptionsTreeModel::ItemId OptionsTreeModel::AddRadio(ItemId parent, std::string text, bool checked)
{
    return Add(parent, OptionsItemKind::Radio, std::move(text), checked ? kGlyphRadioOn : kGlyphRadioOff);
}

OptionsTreeModel::ItemId OptionsTreeModel::AddText(ItemId parent, std::string text)
{
    return Add(parent, OptionsItemKind::Text, std::move(text), kGlyphEmpty);
}

OptionsTreeModel::ItemId OptionsTreeModel::Add(ItemId parent, OptionsItemKind kind, std::string text, int glyph)
{
    // The batch is opened before the parent check, so even a refused add triggers a repaint.
    RedrawBatch batch(*this);
    if (parent != kNoItem && !IsValid(parent))
        return kNoItem;
    // Ids are handed out as 0, 1, 2 and so on, and are not reused until DeleteAllItems clears the
    // vector and numbering starts again at 0.
    const ItemId id = static_cast<ItemId>(m_items.size());
    m_items.push_back(Item{kind, std::move(text), parent, glyph, {}});
    (parent == kNoItem ? m_topLevel : At(parent).children).push_back(id);
    return id;
}

void OptionsTreeModel::DeleteAllItems()
{
    RedrawBatch batch(*this);
    m_items.clear();
    m_topLevel.clear();
    // Any id kept from before now makes the accessors throw, so the current item is dropped along
    // with the items.
    m_current = kNoItem;
}

const std::vector<OptionsTreeModel::ItemId>& OptionsTreeModel::Children(ItemId item) const
{
    return item == kNoItem ? m_topLevel : At(item).children;
}

bool OptionsTreeModel::IsOn(ItemId item) const
{
    const Item& it = At(item);
    switch (it.kind) {
    case OptionsItemKind::CheckBox:
        return IsCheckBoxOn(it.glyph);
    case OptionsItemKind::Radio:
        return IsRadioChecked(it.glyph);
    case OptionsItemKind::Text:
        break;
    }
    return false;
}

bool OptionsTreeModel::IsMixed(ItemId item) const
{
    const int glyph = At(item).glyph;
    return glyph == kGlyphMixed || glyph == kGlyphMixedDisabled;
}

bool OptionsTreeModel::IsEnabled(ItemId item) const
{
    const Item& it = At(item);
    switch (it.kind) {
    case OptionsItemKind::CheckBox:
        return IsCheckBoxEnabled(it.glyph);
    case OptionsItemKind::Radio:
        return IsRadioEnabled(it.glyph);
    case OptionsItemKind::Text:
        break;
    }
    return true;
}

void OptionsTreeModel::SetCheckBox(ItemId item, bool on)
{
    RedrawBatch batch(*this);
    Item& it = At(item);
    if (it.kind != OptionsItemKind::CheckBox)
        return;
    // This reads the old glyph through IsMixed, so a mixed box that is turned on stays mixed, and
    // a disabled box comes back enabled.
    if (!on)
        it.glyph = kGlyphUnchecked;
    else
        it.glyph = IsMixed(item) ? kGlyphMixed : kGlyphChecked;
}

void OptionsTreeModel::SetEnabled(ItemId item, bool enabled)
{
    RedrawBatch batch(*this);
    // Enabled glyph -> its disabled twin.
    static constexpr std::pair<int, int> kTwins[] = {
        {kGlyphUnchecked, kGlyphUncheckedDisabled}, {kGlyphChecked, kGlyphCheckedDisabled},
        {kGlyphRadioOff, kGlyphRadioOffDisabled},   {kGlyphRadioOn, kGlyphRadioOnDisabled},
        {kGlyphMixed, kGlyphMixedDisabled},
    };
    Item& it = At(item);
    // Looks for the glyph's current form among the twin pairs. A glyph already in the requested
    // form, or one with no twin such as the empty text glyph, is left unchanged.
    for (const auto& [on, off] : kTwins) {
        if (it.glyph == (enabled ? off : on)) {
            it.glyph = enabled ? on : off;
            return;
        }
    }
}

bool OptionsTreeModel::Click(ItemId item)
{
    if (!IsValid(item) || !IsEnabled(item))
        return false;
    switch (Kind(item)) {
    case OptionsItemKind::CheckBox:
        // Passing the current IsOn as wasOn makes a checked or mixed box turn off and an unchecked
        // one turn on.
        ToggleCheckBox(item, IsOn(item));
        return true;
    case OptionsItemKind::Radio:
        if (IsOn(item))
            return false;
        SelectRadio(item);
        return true;
    case OptionsItemKind::Text:
        break;
    }
    return false;
}

void OptionsTreeModel::ToggleCheckBox(ItemId item, bool wasOn)
{
    RedrawBatch batch(*this);
    if (!IsValid(item) || Kind(item) != OptionsItemKind::CheckBox)
        return;
    const bool on = !wasOn;
    // The old state is compared with the new one so that only a real on/off change is reported; a
    // mixed box set on stays on and is not reported.
    const bool itemWasOn = IsOn(item);
    SetCheckBox(item, on);
    if (itemWasOn != on)
        Notify(item);
    // The handler runs inside the loop and may add items, so walk a copy.
    const std::vector<ItemId> children = Children(item);
    // Only direct check-box children follow the item; grandchildren keep their state.
    for (ItemId child : children) {
        if (Kind(child) != OptionsItemKind::CheckBox)
            continue;
        const bool childWasOn = IsOn(child);
        SetCheckBox(child, on);
        if (childWasOn != on)
            Notify(child);
    }
    // Only one level up is recomputed, and a kNoItem or non-check-box parent makes
    // UpdateGroupState return at once.
    UpdateGroupState(Parent(item));
}

void OptionsTreeModel::UpdateGroupState(ItemId item)
{
    RedrawBatch batch(*this);
    if (!IsValid(item) || Kind(item) != OptionsItemKind::CheckBox)
        return;
    bool anyOn = false;
    bool allOn = true;
    bool anyCheckBox = false;
    for (ItemId child : Children(item)) {
        if (Kind(child) != OptionsItemKind::CheckBox)
            continue;
        anyCheckBox = true;
        if (IsOn(child))
            anyOn = true;
        else
            allOn = false;
    }
    const bool wasOn = IsOn(item);
    // Example: children on and off give mixed with no report, even when the group was unchecked
    // before. Children on and on give checked, with a report only if the group was off, since
    // mixed already counted as on.
    if (anyOn && !allOn) {
        At(item).glyph = IsEnabled(item) ? kGlyphMixed : kGlyphMixedDisabled;
    } else if (anyCheckBox && allOn) {
        At(item).glyph = kGlyphChecked;
        if (!wasOn)
            Notify(item);
    } else {
        // A group with no check-box children, or with none of them on, is cleared.
        At(item).glyph = kGlyphUnchecked;
        if (wasOn)
            Notify(item);
    }
}

bool OptionsTreeModel::SelectRadio(ItemId item)
{
    if (!IsValid(item))
        return false;
    CheckRadioAmong(Parent(item), item);
    return true;
}

bool OptionsTreeModel::SelectRadioByIndex(ItemId group, int index)
{
    if (group != kNoItem && !IsValid(group))
        return false;
    const std::vector<ItemId>& children = Children(group);
    ItemId chosen = kNoItem;
    // Counting stops at the first non-radio child. With children radio, radio, text, radio, an
    // index of 2 matches nothing. An unmatched or negative index leaves chosen as kNoItem, and
    // every radio in the run is unchecked.
    for (size_t i = 0; i < children.size() && Kind(children[i]) == OptionsItemKind::Radio; ++i)
        if (static_cast<int>(i) == index)
            chosen = children[i];
    CheckRadioAmong(group, chosen);
    return true;
}

void OptionsTreeModel::CheckRadioAmong(ItemId parent, ItemId chosen)
{
    RedrawBatch batch(*this);
    const std::vector<ItemId> children = Children(parent);
    for (ItemId child : children) {
        // Only the leading run of radio children forms a group; radios after a text item or a
        // check box are never touched.
        if (Kind(child) != OptionsItemKind::Radio)
            break;
        Item& it = At(child);
        if (child == chosen) {
            const bool wasChecked = IsRadioChecked(it.glyph);
            // The chosen radio gets the enabled on-glyph even if it was disabled, while the others
            // go off but keep their enabled or disabled look.
            it.glyph = kGlyphRadioOn;
            if (!wasChecked)
                Notify(child);
        } else {
            it.glyph = IsRadioEnabled(it.glyph) ? kGlyphRadioOff : kGlyphRadioOffDisabled;
        }
    }
}

void OptionsTreeModel::Notify(ItemId item)
{
    if (m_onChange)
        m_onChange(item);
}
