#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The platform's registry: a tree of keys with string values. Key and value names compare
// without regard to case and keep the spelling they were created with. Paths use '\'.
// With a backing file the tree is loaded at construction and saved after every change.
class KeyTree {
public:
    KeyTree();
    explicit KeyTree(std::filesystem::path backingFile);
    ~KeyTree();
    KeyTree(const KeyTree&) = delete;
    KeyTree& operator=(const KeyTree&) = delete;

    bool KeyExists(std::string_view path) const;
    // Creates the key and its missing parents; false for an empty path.
    bool CreateKey(std::string_view path);
    // Names of the direct subkeys, in creation order.
    std::vector<std::string> SubKeys(std::string_view path) const;
    // Deletes a key that has no subkeys; false otherwise, so a tree goes from its leaves up.
    bool DeleteKey(std::string_view path);

    bool SetValue(std::string_view path, std::string_view name, std::string_view value);
    std::optional<std::string> GetValue(std::string_view path, std::string_view name) const;

private:
    struct Node;
    Node* Find(std::string_view path) const;
    // Finds or creates the key and its parents; the caller holds the lock.
    Node* Create(std::string_view path);
    void Save() const;
    void Load();

    std::unique_ptr<Node> m_root;
    std::filesystem::path m_backingFile;
    mutable std::mutex m_mutex;
};

}  // namespace platform
