#pragma once

#include "import/BookmarkEntry.h"

#include <string>
#include <vector>

namespace xml {
class Document;
}

namespace fuzz {

// Aborts unless every entry's parent is an earlier folder, its texts are valid
// UTF-8 that XML can hold, and every bookmark has a link.
void CheckEntries(const std::vector<BookmarkEntry>& entries);

// The entries as a tree document, the way an import stores them: numbered per
// level in entry order, folders before bookmarks, as the exports walk them.
void BuildTree(const std::vector<BookmarkEntry>& entries, xml::Document& doc);

// The entries in the order the exports write them (per level, folders, each
// followed by its content, before bookmarks), one line each: two readings of
// the same bookmarks give the same text.
std::string Canonical(const std::vector<BookmarkEntry>& entries);

} // namespace fuzz
