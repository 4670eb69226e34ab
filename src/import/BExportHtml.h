#pragma once

#include "import/BImport.h"

#include <string>

namespace xml {
class Document;
}

// Writes the tree as the bookmark file that every browser imports (the format
// BImportHtml reads), so that a user can take the bookmarks anywhere; importing
// the file gives back the same folders, bookmarks and order.
class BExportHtml
{
public:
    // The bookmark file of `tree` (a tree document): every folder and bookmark
    // reachable from the top level, each level's folders before its bookmarks,
    // each kind by UIOrder (document order among equal values). Items whose
    // ParentID names no folder are not reachable, as in the menus, and are left
    // out. `progress` is called after each bookmark written.
    static std::string ToHtml(const xml::Document& tree, const BImport::Progress& progress = {});

    // Writes ToHtml(tree) to `path` atomically and returns how many folders and
    // bookmarks it wrote. Throws the logged BException "Unable to save <path>"
    // with the system's reason when it cannot.
    static BookmarkProgress Export(const xml::Document& tree, const std::string& path, const BImport::Progress& progress = {});
};
