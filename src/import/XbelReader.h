#pragma once

#include "import/BookmarkEntry.h"

#include <string_view>
#include <vector>

// Reads XBEL, the XML bookmark format of KDE and other desktop programs:
// <xbel> holding <folder> and <bookmark href="..."> elements, each with an
// optional <title> and <desc>. Folders, order, titles, links and bookmark
// descriptions are kept; separators, aliases (which point at another item),
// the <info> metadata and folder descriptions are not. Text is kept exactly as
// the file holds it. The parser reads the elements as they come, loads no
// external DTD or entity and fetches nothing.
class XbelReader
{
public:
    // True when the first element of `bytes` (after the prolog) looks like
    // <xbel>: a cheap look at the beginning, no parse.
    static bool LooksLikeXbel(std::string_view bytes);

    // The folders and bookmarks in document order. Throws BookmarkReadError
    // when the text is not well-formed XML (the parser's reason and line, so a
    // file cut short says so) or its root element is not <xbel>.
    static std::vector<BookmarkEntry> Parse(std::string_view bytes);
};
