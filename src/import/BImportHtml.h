#pragma once

#include "import/BImport.h"

// Imports the bookmark file that browsers export (the HTML file that begins
// with "<!DOCTYPE NETSCAPE-Bookmark-file-1>"). Path() is the file. Its folders
// and bookmarks land at the top level of the tree with their structure, their
// order (UIOrder 1, 2, 3 ... per kind and folder), names, links and
// descriptions.
class BImportHtml : public BImport
{
public:
    // Reads and parses the whole file first, so a file that cannot be read
    // changes nothing; then inserts every item and saves once. Returns 1.
    // Throws the logged BException "Unable to open <path>" when the file
    // cannot be read and "Unable to read the bookmark file <path>" when the
    // parser gives up; passes on what BTree::Insert and the save throw.
    int Import() override;
};
