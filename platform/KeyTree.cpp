/*
 * Keeps a registry-like tree of owned nodes, each holding case-insensitively named values and
 * children, optionally mirrored to a text file. Public calls take the mutex, then use the unlocked
 * helpers Find and Create. Each change calls Save, which rewrites the whole file through a
 * temporary. The constructor calls Load, which replays the file's lines through Create. Paths are
 * split on backslashes with empty parts dropped, so the empty path reaches the root node, which
 * the public calls refuse to treat as a key.
 */
#include "KeyTree.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace platform {

namespace {

// Folds each byte through tolower, so only single-byte letters match across case.
bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Runs of separators and leading or trailing ones yield no parts. For example, "\\A\\\\b\\" gives
// {"A", "b"}, and "" gives an empty list.
std::vector<std::string_view> SplitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Escapes the separators of the backing file's line format.
std::string Escape(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '%': out += "%25"; break;
        case '\t': out += "%09"; break;
        case '\n': out += "%0A"; break;
        case '\r': out += "%0D"; break;
        default: out += c;
        }
    }
    return out;
}

// Decodes "%XY" only when two characters follow the '%'; a shorter tail is copied as it stands.
std::string Unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

struct KeyTree::Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::unique_ptr<Node>> children;

    // Linear search in creation order; the first case-insensitive match wins.
    Node* Child(std::string_view childName) const
    {
        for (const auto& c : children)
            if (SameName(c->name, childName))
                return c.get();
        return nullptr;
    }
};

KeyTree::KeyTree() : m_root(std::make_unique<Node>()) {}

KeyTree::KeyTree(std::filesystem::path backingFile)
    : m_root(std::make_unique<Node>()), m_backingFile(std::move(backingFile))
{
    Load();
}

KeyTree::~KeyTree() = default;

// The empty path returns the root itself rather than null.
KeyTree::Node* KeyTree::Find(std::string_view path) const
{
    Node* node = m_root.get();
    for (auto part : SplitPath(path)) {
        node = node->Child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

bool KeyTree::KeyExists(std::string_view path) const
{
    std::lock_guard lock(m_mutex);
    // The empty-path test keeps the root from counting as a key.
    return !SplitPath(path).empty() && Find(path) != nullptr;
}

bool KeyTree::CreateKey(std::string_view path)
{
    std::lock_guard lock(m_mutex);
    if (SplitPath(path).empty())
        return false;
    Create(path);
    Save();
    return true;
}

// Existing parts are reused with their original spelling, and only the missing tail is created.
KeyTree::Node* KeyTree::Create(std::string_view path)
{
    Node* node = m_root.get();
    for (auto part : SplitPath(path)) {
        Node* child = node->Child(part);
        if (!child) {
            node->children.push_back(std::make_unique<Node>());
            child = node->children.back().get();
            child->name = std::string(part);
        }
        node = child;
    }
    return node;
}

std::vector<std::string> KeyTree::SubKeys(std::string_view path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    if (const Node* node = Find(path))
        for (const auto& c : node->children)
            names.push_back(c->name);
    return names;
}

// Walks to the parent of the last part, then removes the child only if it has no subkeys; its
// values go with it.
bool KeyTree::DeleteKey(std::string_view path)
{
    std::lock_guard lock(m_mutex);
    auto parts = SplitPath(path);
    if (parts.empty())
        return false;
    Node* parent = m_root.get();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = parent->Child(parts[i]);
        if (!parent)
            return false;
    }
    auto& kids = parent->children;
    auto it = std::find_if(kids.begin(), kids.end(), [&](const auto& c) { return SameName(c->name, parts.back()); });
    if (it == kids.end() || !(*it)->children.empty())
        return false;
    kids.erase(it);
    Save();
    return true;
}

bool KeyTree::SetValue(std::string_view path, std::string_view name, std::string_view value)
{
    std::lock_guard lock(m_mutex);
    Node* node = Find(path);
    // Refuses the root, so values live only on real keys.
    if (!node || SplitPath(path).empty())
        return false;
    for (auto& [n, v] : node->values) {
        // Replacing keeps the value name as first spelled and its position in the list.
        if (SameName(n, name)) {
            v = std::string(value);
            Save();
            return true;
        }
    }
    node->values.emplace_back(std::string(name), std::string(value));
    Save();
    return true;
}

std::optional<std::string> KeyTree::GetValue(std::string_view path, std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = Find(path);
    if (!node)
        return std::nullopt;
    for (const auto& [n, v] : node->values)
        if (SameName(n, name))
            return v;
    return std::nullopt;
}

// Does nothing without a backing file. Open and rename failures are dropped, leaving the file as
// it was.
void KeyTree::Save() const
{
    if (m_backingFile.empty())
        return;
    std::filesystem::path tmp = m_backingFile;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out)
            return;
        // Writes in pre-order, so each K line comes before its children and Load recreates
        // creation order. For example, A with child b holding x=1 gives "K\tA", "K\tA\\b",
        // "V\tA\\b\tx\t1".
        auto walk = [&](auto&& self, const Node& node, const std::string& path) -> void {
            for (const auto& c : node.children) {
                std::string childPath = path.empty() ? c->name : path + "\\" + c->name;
                out << "K\t" << Escape(childPath) << '\n';
                for (const auto& [n, v] : c->values)
                    out << "V\t" << Escape(childPath) << '\t' << Escape(n) << '\t' << Escape(v) << '\n';
                self(self, *c, childPath);
            }
        };
        walk(walk, *m_root, "");
    }
    std::error_code ec;
    // The new file is only renamed over the old one after the stream above has closed.
    std::filesystem::rename(tmp, m_backingFile, ec);
}

// A missing file reads as no lines. Runs from the constructor, before any other access, without
// the lock.
void KeyTree::Load()
{
    std::ifstream in(m_backingFile);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            // Fields are unescaped only after the split, since escaped tabs cannot appear raw.
            fields.push_back(Unescape(std::string_view(line).substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // Lines that are not a 2-field K or a 4-field V are skipped. A V line creates its key even
        // without a preceding K line.
        if (fields.size() == 2 && fields[0] == "K")
            Create(fields[1]);
        else if (fields.size() == 4 && fields[0] == "V")
            Create(fields[1])->values.emplace_back(fields[2], fields[3]);
    }
}

}  // namespace platform
