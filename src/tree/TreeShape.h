#pragma once

#include <string>

namespace xml {
class Document;
}

namespace tree {

// Why `document` is not a bookmark tree, or "" when it is one: a root element
// BookmarkTree without a namespace, holding one Folders element of Folder
// elements and one Bookmarks element of Bookmark elements, and no document
// type declaration (whose entities and defaults would change what is read).
std::string TreeShapeFault(const xml::Document& document);

} // namespace tree
