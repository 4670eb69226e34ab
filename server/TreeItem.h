#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

enum class ItemKind { Folder = 0, Bookmark = 1 };

// The attributes of one folder or bookmark element, in document order.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// One stored folder or bookmark: its element kind and all its attributes
// (ID, Name, ParentID, ... and whatever else the client put there).
struct TreeItem
{
    ItemKind kind = ItemKind::Bookmark;
    Attributes attributes;

    // The ID attribute, or "" when there is none.
    std::string Id() const;
    // The value of `name`, or nullopt when the attribute is missing.
    std::optional<std::string> Find(std::string_view name) const;

    bool operator==(const TreeItem&) const = default;
};

// The value of `name` among `attributes`, or nullopt when it is missing.
std::optional<std::string> FindAttribute(const Attributes& attributes, std::string_view name);
// The ID attribute, or "" when there is none.
std::string AttributeId(const Attributes& attributes);

enum class ChangeAction { Insert, Update, Delete };

// One entry of a change receipt: what happened to the item with `id`, and the
// attributes that changed (the Action attribute itself is not among them).
struct ItemChange
{
    ItemKind kind = ItemKind::Bookmark;
    ChangeAction action = ChangeAction::Update;
    std::string id;
    Attributes attributes;
};

// Writes `changes` over `target`: an existing attribute takes the new text in
// place, a new one is appended, and ParentID with an empty text is removed
// (the item moves to the root, which the tree marks by having no ParentID).
void MergeAttributes(Attributes& target, const Attributes& changes);

// "Folder" or "Bookmark".
std::string_view ElementName(ItemKind kind);

} // namespace server
