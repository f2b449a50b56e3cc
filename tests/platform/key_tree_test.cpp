/*
 * Checks KeyTree: keys are backslash-separated paths, and both key and value names match without
 * regard to case while keeping the spelling they were created with. A key that still has subkeys
 * cannot be deleted. A tree built on a backing file gives keys and values back to a later instance
 * on the same file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/KeyTree.h"

namespace {

TEST(KeyTreeTest, NamesIgnoreCaseAndKeepTheirSpelling)
{
    platform::KeyTree tree;
    ASSERT_TRUE(tree.CreateKey("Software\\Quorl Corporation\\KLF"));
    EXPECT_TRUE(tree.KeyExists("SOFTWARE\\quorl corporation\\klf"));
    // SubKeys reports the spelling given at creation, not the spelling of the query.
    EXPECT_EQ(tree.SubKeys("software"), std::vector<std::string>{"Quorl Corporation"});
    ASSERT_TRUE(tree.SetValue("software\\QUORL CORPORATION\\klf", "Path", "a"));
    // Value names also ignore case, so this overwrites "Path" instead of adding a second value.
    ASSERT_TRUE(tree.SetValue("Software\\Quorl Corporation\\KLF", "path", "b"));
    EXPECT_EQ(tree.GetValue("Software\\Quorl Corporation\\KLF", "PATH"), "b");
    // An empty path and a path made only of separators name no key.
    EXPECT_FALSE(tree.KeyExists(""));
    EXPECT_FALSE(tree.CreateKey("\\\\"));
}

TEST(KeyTreeTest, DeleteRefusesAKeyWithSubkeys)
{
    platform::KeyTree tree;
    tree.CreateKey("A\\B\\C");
    // Only a key without subkeys can be deleted, so the parent must wait until C is gone. A second
    // delete of the same key fails.
    EXPECT_FALSE(tree.DeleteKey("a\\b"));
    EXPECT_TRUE(tree.DeleteKey("a\\b\\c"));
    EXPECT_TRUE(tree.DeleteKey("a\\b"));
    EXPECT_FALSE(tree.DeleteKey("a\\b"));
    EXPECT_TRUE(tree.KeyExists("A"));
}

TEST(KeyTreeTest, BackingFileKeepsKeysAndValuesAcrossInstances)
{
    // The process id in the directory name keeps concurrent runs from sharing a file.
    const auto dir = std::filesystem::temp_directory_path() / ("klf-keytree-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "registry.txt";
    {
        platform::KeyTree tree(file);
        tree.CreateKey("Software\\Quorl Corporation\\KLF\\Recent File List");
        // Space, tab, percent sign and newline must all survive the round trip through the file.
        tree.SetValue("Software\\Quorl Corporation\\KLF\\Recent File List", "File1", "/tmp/a b\tc%d\nx");
        // A key deleted before the instance ends must not reappear from the file.
        tree.CreateKey("Gone");
        tree.DeleteKey("Gone");
    }
    platform::KeyTree again(file);
    EXPECT_EQ(again.GetValue("software\\quorl corporation\\klf\\recent file list", "file1"), "/tmp/a b\tc%d\nx");
    EXPECT_FALSE(again.KeyExists("Gone"));
    std::filesystem::remove_all(dir);
}

}  // namespace
