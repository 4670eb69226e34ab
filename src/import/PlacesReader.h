#pragma once

#include "import/BookmarkEntry.h"

#include <string>
#include <string_view>
#include <vector>

// Reads the bookmarks of a Firefox profile's places.sqlite (tables
// moz_bookmarks and moz_places; descriptions from moz_items_annos where an
// older Firefox kept them). The file is never opened in place: it is copied,
// with its write-ahead log when there is one, into a private temporary folder
// and read there, so a running Firefox that holds it open is not disturbed and
// its latest changes are still seen. The layout follows Firefox's own export:
// the menu's content at the top level, then the folders "Bookmarks Toolbar",
// "Other Bookmarks" and "Mobile Bookmarks" (left out when empty); tags,
// separators, smart queries and "place:" links are not bookmarks.
class PlacesReader
{
public:
    // "SQLite format 3\0": the first bytes of every SQLite database.
    static constexpr std::string_view kMagic{ "SQLite format 3\0", 16 };

    static bool IsSqlite(std::string_view bytes) { return bytes.starts_with(kMagic); }

    // The folders and bookmarks of the database at `path`, in each folder's
    // order. Throws BookmarkReadError when it cannot be copied or opened, when
    // SQLite finds it damaged (a file cut short included), or when it has no
    // Firefox bookmark tables.
    static std::vector<BookmarkEntry> Read(const std::string& path);
};
