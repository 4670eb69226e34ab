#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

// One folder or bookmark read from a file that another program keeps. Every
// reader gives a list of these in document order, each folder before its
// content, so that a whole file is read and checked before the tree changes.
struct BookmarkEntry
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
    // Bookmarks only: the link, exactly as the file gives it once decoded.
    std::string link;
    // Bookmarks only: the description.
    std::string description;
    // Index of the enclosing folder's entry (always an earlier one), or kTopLevel.
    std::size_t parent = kTopLevel;
};

// A bookmark file that cannot be read to its end, or is not the format its
// reader expects; what() says why, in the words of the layer that failed.
class BookmarkReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
