#pragma once

#include "import/BookmarkHtmlEntry.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reads the bookmark file that browsers export and import
// ("<!DOCTYPE NETSCAPE-Bookmark-file-1>": nested <DL> lists, <DT><H3> folders,
// <DT><A HREF> bookmarks, <DD> descriptions) with libxml2's HTML parser, which
// tolerates the unclosed tags of that format and decodes its entities. The
// parser's events are read as they come, without a document tree, so neither
// nesting nor unclosed tags run into a depth limit.
class BookmarkHtmlReader
{
public:
    // The parse stopped before the end of the input; what() is the parser's reason.
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // The folders and bookmarks of `bytes` in document order, every folder
    // before its content. A byte-order mark or, failing that, valid UTF-8 sets
    // the encoding; other text follows the file's own charset declaration and
    // is Latin-1 without one. A name closed by its own end tag is kept as it
    // is; a description (or the name of an unclosed link) loses the line break
    // and indentation that end it. Links keep their text; characters XML
    // cannot hold are dropped.
    // Input without bookmarks gives an empty list. Throws Error when the
    // parser cannot read to the end (a NUL character, text that does not
    // match its declared encoding), rather than losing the rest.
    static std::vector<BookmarkHtmlEntry> Parse(std::string_view bytes);

    // Why `bytes` must have been cut short, or "" when nothing says so. A file
    // that declares itself a bookmark export ("<!DOCTYPE
    // NETSCAPE-Bookmark-file-1>") is written by a program, which closes every
    // <DL> list it opens; fewer "</DL>" than "<DL>" tags (outside comments)
    // means the end is missing. Other files, hand-written ones included, are
    // not judged.
    static std::string CutShort(std::string_view bytes);
};
