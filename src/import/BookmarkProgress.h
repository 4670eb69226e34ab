#pragma once

#include <cstddef>
#include <string>

// Where an import or export stands: reported after each bookmark, so that a
// status line can show the count and the link being handled.
struct BookmarkProgress
{
    // Folders handled so far.
    std::size_t folders = 0;
    // Bookmarks inserted so far.
    std::size_t bookmarks = 0;
    // Bookmarks left out because the folder already holds their link.
    std::size_t skipped = 0;
    // Bookmarks the source holds, once it has been read (0 before, and for
    // importers that insert as they read): bookmarks + skipped runs up to it,
    // which is what a progress bar shows.
    std::size_t expected = 0;
    // The link of the bookmark just handled.
    std::string link;
};
