#include "TreeListing.h"

#include "xml/Document.h"

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The tree's items grouped by parent, in document order.
struct Levels
{
    std::map<std::string, std::vector<xml::Node>> folders;
    std::map<std::string, std::vector<xml::Node>> bookmarks;
    std::set<std::string> folderIds;

    explicit Levels(const xml::Document& tree)
    {
        for (const xml::Node& folder : tree.SelectNodes("/BookmarkTree/Folders/Folder")) {
            folders[folder.AttributeText("ParentID")].push_back(folder);
            folderIds.insert(folder.AttributeText("ID"));
        }
        for (const xml::Node& bookmark : tree.SelectNodes("/BookmarkTree/Bookmarks/Bookmark"))
            bookmarks[bookmark.AttributeText("ParentID")].push_back(bookmark);
    }
};

void PrintLevel(const Levels& levels, const std::string& parent, int depth, std::set<std::string>& visiting,
                std::ostream& out)
{
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    if (auto found = levels.folders.find(parent); found != levels.folders.end()) {
        for (const xml::Node& folder : found->second) {
            const std::string id = folder.AttributeText("ID");
            out << fmt::format("{}[{}] {}\n", indent, folder.AttributeText("Name"), id);
            // A folder that is its own ancestor would recurse for ever.
            if (visiting.insert(id).second) {
                PrintLevel(levels, id, depth + 1, visiting, out);
                visiting.erase(id);
            }
        }
    }
    if (auto found = levels.bookmarks.find(parent); found != levels.bookmarks.end())
        for (const xml::Node& bookmark : found->second)
            out << fmt::format("{}{} <{}> {}\n", indent, bookmark.AttributeText("Name"), bookmark.AttributeText("Link"),
                               bookmark.AttributeText("ID"));
}

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (c < 0x20)
                quoted += fmt::format("\\u{:04x}", c);
            else
                quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

void PrintLevelJson(const Levels& levels, const std::string& parent, std::set<std::string>& visiting, std::ostream& out)
{
    out << "{\"folders\":[";
    bool first = true;
    if (auto found = levels.folders.find(parent); found != levels.folders.end()) {
        for (const xml::Node& folder : found->second) {
            const std::string id = folder.AttributeText("ID");
            out << (first ? "" : ",") << "{\"id\":" << JsonString(id) << ",\"name\":"
                << JsonString(folder.AttributeText("Name")) << ",\"children\":";
            first = false;
            if (visiting.insert(id).second) {
                PrintLevelJson(levels, id, visiting, out);
                visiting.erase(id);
            } else {
                out << "{\"folders\":[],\"bookmarks\":[]}";
            }
            out << "}";
        }
    }
    out << "],\"bookmarks\":[";
    first = true;
    if (auto found = levels.bookmarks.find(parent); found != levels.bookmarks.end()) {
        for (const xml::Node& bookmark : found->second) {
            out << (first ? "" : ",") << "{\"id\":" << JsonString(bookmark.AttributeText("ID"))
                << ",\"name\":" << JsonString(bookmark.AttributeText("Name"))
                << ",\"link\":" << JsonString(bookmark.AttributeText("Link"))
                << ",\"description\":" << JsonString(bookmark.AttributeText("Description")) << "}";
            first = false;
        }
    }
    out << "]}";
}

} // namespace

void PrintTree(const xml::Document& tree, std::ostream& out)
{
    Levels levels(tree);
    std::set<std::string> visiting;
    PrintLevel(levels, "", 0, visiting, out);
}

void PrintTreeJson(const xml::Document& tree, std::ostream& out)
{
    Levels levels(tree);
    std::set<std::string> visiting;
    PrintLevelJson(levels, "", visiting, out);
    out << "\n";
}
