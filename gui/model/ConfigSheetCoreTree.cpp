/*
 * Binds a vector of per-core flags to a check-box tree. FillCoreTree writes the flags in as the
 * children of one group, in core order, and ReadCoreTree reads them back by child position.
 */
#include "ConfigSheetCoreTree.h"

#include "ConfigSheetParts.h"

OptionsTreeModel::ItemId FillCoreTree(OptionsTreeModel& tree, const std::vector<int>& cores)
{
    tree.DeleteAllItems();
    const OptionsTreeModel::ItemId group = tree.AddCheckBox(OptionsTreeModel::kNoItem, kAllCoresItemText, false);
    for (size_t k = 0; k < cores.size(); ++k)
        tree.AddCheckBox(group, CoreItemText(static_cast<int>(k)), cores[k] != 0);
    tree.UpdateGroupState(group);
    return group;
}

void ReadCoreTree(const OptionsTreeModel& tree, OptionsTreeModel::ItemId group, std::vector<int>& cores)
{
    // An invalid group leaves `cores` unchanged.
    if (!tree.IsValid(group))
        return;
    const std::vector<OptionsTreeModel::ItemId>& items = tree.Children(group);
    // This stops at the shorter list, so cores without an item keep their values.
    for (size_t k = 0; k < cores.size() && k < items.size(); ++k)
        cores[k] = tree.IsOn(items[k]) ? 1 : 0;
}
