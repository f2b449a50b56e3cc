/*
 * Deletes the driver's service key under the two numbered control sets and under the current
 * control set. Each deletion happens only when both a test key and its parent services key exist.
 * Every subkey is removed before the key itself.
 */
#include "DriverServiceKeys.h"

#include <cstdio>
#include <string>

#include "platform/Platform.h"

namespace {

// Depth first, always the first remaining subkey, then the key itself.
void DeleteKeyRecursive(platform::KeyTree& registry, const std::string& key)
{
    for (;;) {
        const auto children = registry.SubKeys(key);
        if (children.empty())
            break;
        const size_t before = children.size();
        DeleteKeyRecursive(registry, key + "\\" + children.front());
        // If the child count did not drop, that child survived, and looping again would pick the
        // same first child forever.
        if (registry.SubKeys(key).size() >= before)
            break;  // could not delete it: give up rather than loop
    }
    registry.DeleteKey(key);
}

void DeleteIfPresent(platform::KeyTree& registry, const std::string& testKey, const std::string& parent)
{
    if (!registry.KeyExists(testKey) || !registry.KeyExists(parent))
        return;
    DeleteKeyRecursive(registry, parent + "\\probix64");
}

}  // namespace

void DeleteDriverServiceKeys()
{
    platform::KeyTree& registry = *platform::Current().registry;
    for (int i = 1; i <= 2; ++i) {
        char parent[64];
        // With i of 1 and 2, %d yields ControlSet001 and ControlSet002.
        std::snprintf(parent, sizeof parent, "SYSTEM\\ControlSet00%d\\services", i);
        DeleteIfPresent(registry, std::string(parent) + "\\probix64", parent);
    }
    DeleteIfPresent(registry, "SYSTEM\\CurrentControlSet\\services\\Probix64", "SYSTEM\\CurrentControlSet\\services");
}
