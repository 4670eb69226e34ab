/*
 * Looks up and merges the name-value attribute lists of tree items. Lookups scan the list in order
 * and return the first match.
 */
#include "server/TreeItem.h"

#include <algorithm>

namespace server {

std::optional<std::string> FindAttribute(const Attributes& attributes, std::string_view name)
{
    for (const auto& [key, value] : attributes)
        if (key == name)
            return value;
    return std::nullopt;
}

std::string AttributeId(const Attributes& attributes)
{
    return FindAttribute(attributes, "ID").value_or(std::string());
}

std::string TreeItem::Id() const
{
    return AttributeId(attributes);
}

std::optional<std::string> TreeItem::Find(std::string_view name) const
{
    return FindAttribute(attributes, name);
}

void MergeAttributes(Attributes& target, const Attributes& changes)
{
    for (const auto& change : changes) {
        const std::string& name = change.first;
        const std::string& value = change.second;
        auto existing = std::find_if(target.begin(), target.end(), [&](const auto& entry) { return entry.first == name; });
        // An empty ParentID deletes the attribute rather than storing empty text, while any other
        // empty value is kept. Example: target ID=1, ParentID=5, Name=a merged with ParentID='',
        // Name=b, Link=x gives ID=1, Name=b, Link=x.
        if (name == "ParentID" && value.empty()) {
            if (existing != target.end())
                target.erase(existing);
        } else if (existing != target.end()) {
            existing->second = value;
        } else {
            target.emplace_back(name, value);
        }
    }
}

std::string_view ElementName(ItemKind kind)
{
    // Any kind other than Folder maps to Bookmark.
    return kind == ItemKind::Folder ? "Folder" : "Bookmark";
}

} // namespace server
