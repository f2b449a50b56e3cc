#pragma once
#include <vector>

#include "OptionsTreeModel.h"

// The core trees of the configuration pages: one group item "Check this to select all cores"
// over one check box per core, bound to a page's per-core working copies (1 = chosen).

// Empties `tree`, then adds the group and one item per core, checked per `cores`; the group is
// then brought in line with its items (which reports it when it turns on). Returns the group.
OptionsTreeModel::ItemId FillCoreTree(OptionsTreeModel& tree, const std::vector<int>& cores);
// The items' on-states back into `cores`, core by core.
void ReadCoreTree(const OptionsTreeModel& tree, OptionsTreeModel::ItemId group, std::vector<int>& cores);
