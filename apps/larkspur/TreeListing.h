#pragma once

#include <ostream>

namespace xml {
class Document;
}

// Writes the tree, each level's folders before its bookmarks, indented by
// depth, with each item's ID.
void PrintTree(const xml::Document& tree, std::ostream& out);

// Writes the tree as one JSON document: {"folders":[...],"bookmarks":[...]}
// nested by parent.
void PrintTreeJson(const xml::Document& tree, std::ostream& out);
