#pragma once

#include <cstddef>
#include <string>

// One folder or bookmark read from a browser's bookmark file.
struct BookmarkHtmlEntry
{
    enum class Kind
    {
        Folder,
        Bookmark,
    };

    // Marks an entry at the top level.
    static constexpr std::size_t kTopLevel = static_cast<std::size_t>(-1);

    Kind kind = Kind::Bookmark;
    std::string name;
    // Bookmarks only: the HREF text, exactly as the file gives it once decoded.
    std::string link;
    // Bookmarks only: the text of the <DD> that follows the bookmark.
    std::string description;
    // Index of the enclosing folder's entry (always an earlier one), or kTopLevel.
    std::size_t parent = kTopLevel;
};
