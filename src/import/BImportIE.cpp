/*
 * Imports a directory tree depth first: Import trims trailing slashes and calls ScanFolder, which
 * lists each folder sorted by name, inserts a folder per subdirectory and recurses into it before
 * the next entry, and turns each file with a URL line into a bookmark. Items are inserted as
 * found, so a throw midway leaves earlier ones in the tree; Save runs once at the end.
 */
#include "import/BImportIE.h"

#include "foundation/BBookmark.h"
#include "foundation/BException.h"
#include "foundation/BFolder.h"
#include "foundation/BUtil.h"
#include "import/ShortcutFile.h"
#include "import/detail/Text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kUnit = "BImportIE";

namespace fs = std::filesystem;

struct Entry
{
    std::string name;
    bool directory;
};

// The entries of `folder` worth importing, by name. Directories reached
// through a symbolic link are left out, because following them can loop;
// entries that are neither files nor directories (pipes, sockets, devices)
// are left out, because reading them can block or never end.
std::vector<Entry> ListFolder(const std::string& folder)
{
    std::vector<Entry> entries;
    std::error_code error;
    // The error_code overloads turn a missing or unreadable folder into an empty list instead of
    // an exception; an increment error ends the loop, keeping entries already read.
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code statusError;
        // The entry's own status, so a link to a directory is not taken for a directory.
        const fs::file_status own = it->symlink_status(statusError);
        if (statusError)
            continue;
        bool directory;
        if (fs::is_directory(own)) {
            directory = true;
        } else if (fs::is_regular_file(own)) {
            directory = false;
        } else if (fs::is_symlink(own) && fs::is_regular_file(it->status(statusError)) && !statusError) {
            directory = false;
        } else {
            continue;
        }
        entries.push_back({ it->path().filename().string(), directory });
    }
    // Byte order of names fixes the UIOrder numbering from run to run.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

// A file name as the tree's text: UTF-8, or Latin-1 when the bytes are not UTF-8.
std::string NameText(const std::string& fileName)
{
    return import::detail::XmlSafe(import::detail::Utf8OrLatin1(fileName));
}

} // namespace

int BImportIE::Import()
{
    RequireTree(kUnit, __LINE__);
    StartCounting();
    std::string folder = Path();
    // Keeps "/" itself; "/fav//" becomes "/fav", so paths are not built with doubled slashes.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const int result = ScanFolder(folder, "");
    if (result != 0)
        Save();
    return result;
}

int BImportIE::ScanFolder(const std::string& folder, const std::string& parentId)
{
    const std::vector<Entry> entries = ListFolder(folder);
    int folderCounter = 0;
    int bookmarkCounter = 0;
    // The root already ends in a slash, so its children are "/x", not "//x".
    const std::string prefix = folder == "/" ? folder : folder + "/";
    for (const Entry& entry : entries) {
        const std::string path = prefix + entry.name;
        if (!entry.directory) {
            auto bookmark = std::make_shared<BBookmark>();
            bookmark->ParentID(parentId);
            // Numbered before the link is checked: files a, b (no link), c get 1 and 3.
            bookmark->UIOrder(++bookmarkCounter);
            bookmark->ID(BUtil::CreateGUID());
            bookmark->Name(ExtractFileName(NameText(entry.name)));
            if (SetBookmarkInfo(*bookmark, path) != 0)
                InsertBookmark(bookmark);
        } else {
            auto created = std::make_shared<BFolder>();
            created->ParentID(parentId);
            created->UIOrder(++folderCounter);
            created->ID(BUtil::CreateGUID());
            created->Name(ExtractFileName(NameText(entry.name)));
            InsertFolder(created);
            // The return value is ignored.
            ScanFolder(path, created->ID());
        }
    }
    return 1;
}

std::string BImportIE::ExtractFileName(const std::string& name)
{
    // "a.url.bak" gives "a"; "News.URL" stays whole.
    const std::size_t found = name.find(".url");
    return found == std::string::npos ? name : name.substr(0, found);
}

int BImportIE::SetBookmarkInfo(BBookmark& bookmark, const std::string& path)
{
    std::optional<std::string> line;
    try {
        line = ShortcutFile::ReadUrlLine(path);
    } catch (const std::system_error& error) {
        BException("Unable to open " + path, kUnit, __LINE__, error.code().message()).Throw();
    }
    // No URL line: the caller drops this bookmark.
    if (!line)
        return 0;
    bookmark.Link(BUtil::PrepareLink(import::detail::XmlSafe(*line)));
    return 1;
}
