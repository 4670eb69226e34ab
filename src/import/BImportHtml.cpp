#include "import/BImportHtml.h"

#include "foundation/BBookmark.h"
#include "foundation/BException.h"
#include "foundation/BFolder.h"
#include "foundation/BUtil.h"
#include "import/BookmarkHtmlReader.h"
#include "platform/FileSystem.h"

#include <system_error>
#include <vector>

namespace {

constexpr const char* kUnit = "BImportHtml";

} // namespace

int BImportHtml::Import()
{
    RequireTree(kUnit, __LINE__);
    StartCounting();

    std::string bytes;
    try {
        bytes = platform::ReadWholeFile(Path());
    } catch (const std::system_error& error) {
        BException("Unable to open " + Path(), kUnit, __LINE__, error.code().message()).Throw();
    }
    std::vector<BookmarkHtmlEntry> entries;
    try {
        entries = BookmarkHtmlReader::Parse(bytes);
    } catch (const BookmarkHtmlReader::Error& error) {
        BException("Unable to read the bookmark file " + Path(), kUnit, __LINE__, error.what()).Throw();
    }
    bytes.clear();

    // Per entry: the ID given to it (folders only) and how many folders and
    // bookmarks it holds so far; the top level counts apart.
    std::vector<std::string> ids(entries.size());
    std::vector<int> folderCount(entries.size(), 0);
    std::vector<int> bookmarkCount(entries.size(), 0);
    int topFolders = 0;
    int topBookmarks = 0;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BookmarkHtmlEntry& entry = entries[i];
        const bool top = entry.parent == BookmarkHtmlEntry::kTopLevel;
        const std::string parentId = top ? std::string() : ids[entry.parent];
        if (entry.kind == BookmarkHtmlEntry::Kind::Folder) {
            auto folder = std::make_shared<BFolder>();
            folder->ParentID(parentId);
            folder->UIOrder(++(top ? topFolders : folderCount[entry.parent]));
            ids[i] = BUtil::CreateGUID();
            folder->ID(ids[i]);
            folder->Name(entry.name);
            InsertFolder(folder);
        } else {
            auto bookmark = std::make_shared<BBookmark>();
            bookmark->ParentID(parentId);
            bookmark->UIOrder(++(top ? topBookmarks : bookmarkCount[entry.parent]));
            bookmark->ID(BUtil::CreateGUID());
            bookmark->Name(entry.name);
            bookmark->Link(entry.link);
            bookmark->Description(entry.description);
            InsertBookmark(bookmark);
        }
    }
    Save();
    return 1;
}
