#pragma once

#include "server/TreeItem.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// Raised when an uploaded text is not a tree or receipt document; the message
// says what is wrong.
class TreeFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What an UploadTree carries: either a whole tree (no element has an Action
// attribute), which replaces the stored one, or a change receipt.
struct TreeUpload
{
    bool isReceipt = false;
    // The root's LastUpdate attribute, when present.
    std::optional<std::string> lastUpdate;
    // A whole tree: every folder, then every bookmark, in document order.
    std::vector<TreeItem> items;
    // A receipt: the entries, folders first, each in document order.
    std::vector<ItemChange> changes;
};

// Reads and writes the tree document: root BookmarkTree with LastUpdate, then
// Folders holding Folder elements and Bookmarks holding Bookmark elements.
class TreeDocument
{
public:
    // Decodes an uploaded tree or receipt. A document without any item counts
    // as an empty receipt, so that a client's empty journal can never wipe the
    // stored tree. Throws TreeFormatError.
    static TreeUpload Parse(std::string_view xml);

    // The tree document for `items` (folders and bookmarks in any order; each
    // lands in its container in the given order).
    static std::string Write(std::string_view lastUpdate, const std::vector<TreeItem>& items);
};

} // namespace server
