#include "import/BExportHtml.h"

#include "foundation/BException.h"
#include "foundation/BItem.h"
#include "platform/FileSystem.h"
#include "xml/Document.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* kUnit = "BExportHtml";

constexpr std::string_view kHeader = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                                     "<!-- This is an automatically generated file.\n"
                                     "     It will be read and overwritten.\n"
                                     "     DO NOT EDIT! -->\n"
                                     "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                                     "<TITLE>Bookmarks</TITLE>\n"
                                     "<H1>Bookmarks</H1>\n"
                                     "<DL><p>\n";

void AppendEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // A parser may fold raw line breaks and tabs; references come back as they were.
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c; break;
        }
    }
}

struct Child
{
    int order;
    std::size_t position; // document order, for equal UIOrder values
    xml::Node node;
};

struct Level
{
    std::vector<Child> folders;
    std::vector<Child> bookmarks;
    bool sorted = false;
};

void SortLevel(Level& level)
{
    if (level.sorted)
        return;
    const auto byOrder = [](const Child& a, const Child& b) {
        return a.order != b.order ? a.order < b.order : a.position < b.position;
    };
    std::sort(level.folders.begin(), level.folders.end(), byOrder);
    std::sort(level.bookmarks.begin(), level.bookmarks.end(), byOrder);
    level.sorted = true;
}

// One open folder of the walk: where it stands in its level.
struct Frame
{
    Level* level;
    std::size_t nextFolder = 0;
    std::size_t nextBookmark = 0;
    std::size_t depth;
};

} // namespace

namespace {

std::string WriteHtml(const xml::Document& tree, const BImport::Progress& progress, BookmarkProgress& counts)
{
    // Children by the ID of their folder; "" is the top level.
    std::unordered_map<std::string, Level> levels;
    std::size_t position = 0;
    for (const xml::Node& node : tree.SelectNodes("/BookmarkTree/Folders/Folder"))
        levels[node.AttributeText("ParentID")].folders.push_back(
            { detail::DecimalPrefix(node.AttributeText("UIOrder")), position++, node });
    for (const xml::Node& node : tree.SelectNodes("/BookmarkTree/Bookmarks/Bookmark"))
        levels[node.AttributeText("ParentID")].bookmarks.push_back(
            { detail::DecimalPrefix(node.AttributeText("UIOrder")), position++, node });

    std::string out(kHeader);
    Level empty;
    // A folder is opened once: a second folder with the same ID (or one without
    // an ID, whose children would be the top level) gets no content, so the
    // walk always ends.
    std::unordered_set<std::string> opened{ "" };
    std::vector<Frame> stack;
    auto top = levels.find("");
    stack.push_back({ top == levels.end() ? &empty : &top->second, 0, 0, 1 });

    while (!stack.empty()) {
        Frame& frame = stack.back();
        SortLevel(*frame.level);
        const std::string indent(frame.depth * 4, ' ');
        if (frame.nextFolder < frame.level->folders.size()) {
            const xml::Node folder = frame.level->folders[frame.nextFolder++].node;
            out += indent;
            out += "<DT><H3>";
            AppendEscaped(out, folder.AttributeText("Name"));
            out += "</H3>\n";
            out += indent;
            out += "<DL><p>\n";
            ++counts.folders;
            const std::string id = folder.AttributeText("ID");
            Level* content = &empty;
            if (opened.insert(id).second) {
                auto found = levels.find(id);
                if (found != levels.end())
                    content = &found->second;
            }
            const std::size_t depth = frame.depth + 1;
            stack.push_back({ content, 0, 0, depth }); // invalidates `frame`
            continue;
        }
        if (frame.nextBookmark < frame.level->bookmarks.size()) {
            const xml::Node bookmark = frame.level->bookmarks[frame.nextBookmark++].node;
            const std::string link = bookmark.AttributeText("Link");
            out += indent;
            out += "<DT><A HREF=\"";
            AppendEscaped(out, link);
            out += "\">";
            AppendEscaped(out, bookmark.AttributeText("Name"));
            out += "</A>\n";
            const std::string description = bookmark.AttributeText("Description");
            if (!description.empty()) {
                out += indent;
                out += "<DD>";
                AppendEscaped(out, description);
                out += "\n";
            }
            ++counts.bookmarks;
            if (progress) {
                counts.link = link;
                progress(counts);
            }
            continue;
        }
        const std::size_t depth = frame.depth;
        stack.pop_back();
        out += std::string((depth - 1) * 4, ' ');
        out += "</DL><p>\n";
    }
    return out;
}

} // namespace

std::string BExportHtml::ToHtml(const xml::Document& tree, const BImport::Progress& progress)
{
    BookmarkProgress counts;
    return WriteHtml(tree, progress, counts);
}

BookmarkProgress BExportHtml::Export(const xml::Document& tree, const std::string& path, const BImport::Progress& progress)
{
    BookmarkProgress counts;
    const std::string html = WriteHtml(tree, progress, counts);
    try {
        platform::WriteFileAtomically(path, html);
    } catch (const std::system_error& error) {
        BException("Unable to save " + path, kUnit, __LINE__, error.code().message()).Throw();
    }
    return counts;
}
