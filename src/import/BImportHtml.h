#pragma once

#include "import/BImportBrowser.h"

// Imports the bookmark file that browsers export (the HTML file that begins
// with "<!DOCTYPE NETSCAPE-Bookmark-file-1>"), whatever else its content looks
// like. Path() is the file. Its folders and bookmarks land at the top level of
// the tree with their structure, order, names, links and descriptions, as
// BImportBrowser imports them: importing it again adds nothing.
class BImportHtml : public BImportBrowser
{
protected:
    // Reads and parses the whole file. Throws the logged BException "Unable to
    // open <path>" when the file cannot be read and "Unable to read the
    // bookmark file <path>" when the parser gives up or the file was cut short.
    std::vector<BookmarkEntry> ReadSource() override;
};
