#pragma once

#include "xml/Node.h"

#include <cstddef>
#include <functional>

namespace xml {
class Document;
}

// The walk the exports share: every folder and bookmark reachable from the
// top level of a tree document, depth first, each level's folders before its
// bookmarks, each kind by UIOrder (document order among equal values). Items
// whose ParentID names no folder are not reachable, as in the menus. A folder
// is entered once: a second folder with the same ID (or one without an ID,
// whose children would be the top level) shows no content, so the walk ends.
namespace import::detail {

struct TreeVisitor
{
    // A folder at `depth` (1 for the top level), before its content.
    std::function<void(const xml::Node& folder, std::size_t depth)> openFolder;
    // After the content of the folder opened last at `depth`.
    std::function<void(std::size_t depth)> closeFolder;
    std::function<void(const xml::Node& bookmark, std::size_t depth)> bookmark;
};

void WalkTree(const xml::Document& tree, const TreeVisitor& visitor);

} // namespace import::detail
