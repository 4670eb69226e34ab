#pragma once

// Shared fixtures of the import tests: an empty tree, files written byte for
// byte, and an outline of a tree that leaves out the generated IDs so that
// two imports can be compared as text.

#include "foundation/BException.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace import_test {

inline constexpr const char* kEmptyTree = "<BookmarkTree LastUpdate=\"\"><Folders/><Bookmarks/></BookmarkTree>";

// Writes `bytes` to `path` exactly, creating the folders on the way.
inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `text` (UTF-8, ASCII and two-byte sequences and beyond) as UTF-16 LE with a
// byte-order mark, the way Windows writes "Unicode" text files.
inline std::string Utf16Le(std::u16string_view text)
{
    std::string out = "\xFF\xFE";
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

// The tree as indented lines, each level's folders then bookmarks by
// UIOrder:
//   + Name [order]
//   - Name [order] <link> "description"
// IDs are left out; a ParentID that names no folder shows the item under
// "(orphans)".
inline std::string Outline(const xml::Document& tree)
{
    struct Item
    {
        bool folder;
        int order;
        std::string id, name, link, description;
    };
    std::map<std::string, std::vector<Item>> byParent;
    std::map<std::string, bool> folders;
    for (const xml::Node& node : tree.SelectNodes("/BookmarkTree/Folders/Folder")) {
        byParent[node.AttributeText("ParentID")].push_back(
            { true, std::stoi("0" + node.AttributeText("UIOrder")), node.AttributeText("ID"), node.AttributeText("Name"), "", "" });
        folders[node.AttributeText("ID")] = true;
    }
    for (const xml::Node& node : tree.SelectNodes("/BookmarkTree/Bookmarks/Bookmark"))
        byParent[node.AttributeText("ParentID")].push_back({ false, std::stoi("0" + node.AttributeText("UIOrder")), "",
                                                             node.AttributeText("Name"), node.AttributeText("Link"),
                                                             node.AttributeText("Description") });
    std::string out;
    std::function<void(const std::string&, int)> level = [&](const std::string& parent, int depth) {
        auto found = byParent.find(parent);
        if (found == byParent.end())
            return;
        std::vector<Item> items = found->second;
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return a.folder != b.folder ? a.folder : a.order < b.order;
        });
        for (const Item& item : items) {
            out += std::string(depth * 2, ' ');
            if (item.folder) {
                out += "+ " + item.name + " [" + std::to_string(item.order) + "]\n";
                level(item.id, depth + 1);
            } else {
                out += "- " + item.name + " [" + std::to_string(item.order) + "] <" + item.link + ">";
                if (!item.description.empty())
                    out += " \"" + item.description + "\"";
                out += "\n";
            }
        }
    };
    level("", 0);
    for (const auto& [parent, items] : byParent)
        if (!parent.empty() && !folders.count(parent))
            out += "(orphans of " + parent + ")\n";
    return out;
}

// The message and description of the BException that `action` throws.
inline std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const BException& ex) {
        return ex.Message() + " | " + ex.Description();
    }
    return "no exception";
}

} // namespace import_test
