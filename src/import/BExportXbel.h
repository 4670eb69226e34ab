#pragma once

#include "import/BImport.h"

#include <string>

namespace xml {
class Document;
}

// Writes the tree as XBEL, the XML bookmark format of KDE and other desktop
// programs (the format XbelReader reads): importing the file gives back the
// same folders, bookmarks, order, names, links and descriptions.
class BExportXbel
{
public:
    // The XBEL document of `tree` (a tree document), walked as the bookmark
    // file export walks it. `progress` is called after each bookmark written.
    static std::string ToXbel(const xml::Document& tree, const BImport::Progress& progress = {});

    // Writes ToXbel(tree) to `path` atomically and returns how many folders and
    // bookmarks it wrote. Throws the logged BException "Unable to save <path>"
    // with the system's reason when it cannot.
    static BookmarkProgress Export(const xml::Document& tree, const std::string& path, const BImport::Progress& progress = {});
};
