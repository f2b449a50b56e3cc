/*
 * Tests DeleteDriverServiceKeys against the simulated registry: it removes the driver's service
 * key and all its subkeys under each control set, matching names in any letter case. Other
 * services and the parent services keys stay in place.
 */
#include <gtest/gtest.h>

#include "hw/DriverServiceKeys.h"
#include "hw/WindowsMSR.h"
#include "support/SimMachineFixture.h"

namespace {

class DriverServiceKeysTest : public SimMachineFixture {
protected:
    void SetUp() override { InstallProfile("server"); }
    platform::KeyTree& Registry() { return *machine->Registry(); }
};

TEST_F(DriverServiceKeysTest, RemovesTheKeysARegisteredServiceLeft)
{
    auto msr = CreateWindowsMSR();
    ASSERT_TRUE(msr->Open());
    // Opening the client registers the service, which creates its key under CurrentControlSet.
    ASSERT_TRUE(Registry().KeyExists("SYSTEM\\CurrentControlSet\\services\\Probix64"));
    // A nested subkey shows that the deletion removes whole subtrees.
    Registry().CreateKey("SYSTEM\\ControlSet001\\services\\Probix64\\Enum\\Deep");
    Registry().CreateKey("SYSTEM\\ControlSet001\\services\\Other");

    DeleteDriverServiceKeys();

    EXPECT_FALSE(Registry().KeyExists("SYSTEM\\ControlSet001\\services\\Probix64"));
    EXPECT_FALSE(Registry().KeyExists("SYSTEM\\CurrentControlSet\\services\\Probix64"));
    EXPECT_TRUE(Registry().KeyExists("SYSTEM\\ControlSet001\\services\\Other"));
    EXPECT_TRUE(Registry().KeyExists("SYSTEM\\CurrentControlSet\\services"));
}

TEST_F(DriverServiceKeysTest, MixedCaseNamesAndTheSecondControlSet)
{
    // The key names are written in odd letter cases, and the second control set is used.
    Registry().CreateKey("system\\controlset002\\SERVICES\\PROBIX64\\Parameters");
    Registry().CreateKey("SYSTEM\\CurrentControlSet\\Services\\pRoBiX64");
    DeleteDriverServiceKeys();
    EXPECT_FALSE(Registry().KeyExists("SYSTEM\\ControlSet002\\services\\Probix64"));
    EXPECT_FALSE(Registry().KeyExists("SYSTEM\\CurrentControlSet\\services\\Probix64"));
    EXPECT_TRUE(Registry().KeyExists("SYSTEM\\ControlSet002\\services"));
}

TEST_F(DriverServiceKeysTest, NothingPresentChangesNothing)
{
    Registry().CreateKey("SYSTEM\\ControlSet001\\services\\Keep");
    DeleteDriverServiceKeys();
    EXPECT_EQ(Registry().SubKeys("SYSTEM\\ControlSet001\\services"), std::vector<std::string>{"Keep"});
    // With nothing to delete, no key is created either, not even CurrentControlSet.
    EXPECT_FALSE(Registry().KeyExists("SYSTEM\\CurrentControlSet"));
}

}  // namespace
