#pragma once

#include "import/BImport.h"

#include <string>

class BBookmark;

// Imports a Favorites folder: every subfolder becomes a folder and every
// Internet shortcut file (an INI-style text file whose "URL=" line holds the
// link) a bookmark. Path() is the folder.
class BImportIE : public BImport
{
public:
    // Reads the folder depth first, inserting folders and bookmarks as found,
    // then saves once. A missing or unreadable folder imports nothing and still
    // saves. Returns 1. Throws the logged BException "Unable to open <file>"
    // when a file cannot be read (the items inserted before it stay in the
    // tree, unsaved), and passes on what BTree::Insert and the save throw.
    int Import() override;

private:
    // Imports the entries of `folder` (names in byte order, so that a run is
    // reproducible) under the folder `parentId` ("" for the top level):
    // directories and files are numbered apart (UIOrder 1, 2, 3 ...), files
    // without a link are dropped but keep their number. Returns 1.
    int ScanFolder(const std::string& folder, const std::string& parentId);
    // `name` cut before its first ".url" (case-sensitive), or unchanged.
    static std::string ExtractFileName(const std::string& name);
    // Sets the bookmark's Link from the "URL=" line of the file at `path`.
    // Returns 1 when there was one, 0 otherwise. Throws the logged BException
    // "Unable to open <path>" when the file cannot be read.
    int SetBookmarkInfo(BBookmark& bookmark, const std::string& path);
};
