#pragma once

#include <cstddef>
#include <string>

// Where an import or export stands: reported after each bookmark, so that a
// status line can show the count and the link being handled.
struct BookmarkProgress
{
    // Folders handled so far.
    std::size_t folders = 0;
    // Bookmarks handled so far.
    std::size_t bookmarks = 0;
    // The link of the bookmark just handled.
    std::string link;
};
