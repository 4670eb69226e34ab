#pragma once

#include "import/BookmarkEntry.h"

#include <string_view>
#include <vector>

// Reads the JSON files browsers keep their bookmarks in:
// - Chromium, Chrome and their kin: the profile's "Bookmarks" file, an object
//   whose "roots" hold "bookmark_bar", "other" and "synced" (each becomes a
//   folder named as the file names it; an empty root is left out);
// - Firefox: a bookmark backup (bookmarkbackups/*.json, or the same text
//   inside a .jsonlz4 file), one "placesRoot" container whose children are the
//   menu (its content lands at the top level, as Firefox's own export puts
//   it), the toolbar, "Other Bookmarks" and the mobile root; tags are not
//   bookmarks and are left out.
// Separators, smart queries and "place:" links are skipped. Text is kept as
// the file gives it, less the characters an XML document cannot hold.
class BookmarkJsonReader
{
public:
    enum class Flavour
    {
        Unknown,
        Chromium,
        Firefox,
    };

    // Which of the two layouts `json` has. Throws BookmarkReadError when it is
    // not JSON (with the parser's reason and position, so a file cut short says
    // so) or neither layout.
    static Flavour FlavourOf(std::string_view json);

    // The entries of either layout; `flavour`, when given, receives which one
    // it was as soon as that is known (before a later failure). Throws BookmarkReadError as FlavourOf, and when a node is not what
    // its layout says (a folder without a list of children, a node that is not
    // an object).
    static std::vector<BookmarkEntry> Parse(std::string_view json, Flavour* flavour = nullptr);
};
