/*
 * Checks and flattens bookmark entry lists for the fuzz targets. CheckEntries aborts on a badly
 * shaped list. BuildTree turns a list into the BookmarkTree document the HTML export reads, and
 * Canonical turns a list into text so two readings can be compared. Both use SlotOf, which gives
 * top-level entries the extra slot entries.size(), so their per-parent arrays hold one more
 * element than there are entries.
 */
#include "fuzz/support/EntryChecks.h"

#include "import/detail/Text.h"
#include "xml/Document.h"

#include <cstdlib>

namespace fuzz {
namespace {

// Text passes only if it is valid UTF-8 and XmlSafe returns it unchanged.
bool Clean(const std::string& text)
{
    return import::detail::IsValidUtf8(text) && import::detail::XmlSafe(text) == text;
}

std::size_t SlotOf(const std::vector<BookmarkEntry>& entries, const BookmarkEntry& entry)
{
    return entry.parent == BookmarkEntry::kTopLevel ? entries.size() : entry.parent;
}

} // namespace

void CheckEntries(const std::vector<BookmarkEntry>& entries)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BookmarkEntry& e = entries[i];
        // Requiring a parent index below i means each parent comes earlier in the list, so parent
        // links cannot form a cycle and Canonical's walk ends.
        if (e.parent != BookmarkEntry::kTopLevel && (e.parent >= i || entries[e.parent].kind != BookmarkEntry::Kind::Folder))
            std::abort();
        if (!Clean(e.name) || !Clean(e.link) || !Clean(e.description))
            std::abort();
        if (e.kind == BookmarkEntry::Kind::Bookmark && e.link.empty())
            std::abort();
    }
}

void BuildTree(const std::vector<BookmarkEntry>& entries, xml::Document& doc)
{
    xml::Node root = doc.AppendChild(doc.CreateElement("BookmarkTree"));
    xml::Node folders = root.AppendChild(doc.CreateElement("Folders"));
    xml::Node bookmarks = root.AppendChild(doc.CreateElement("Bookmarks"));
    std::vector<int> counts(entries.size() + 1, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BookmarkEntry& e = entries[i];
        const bool folder = e.kind == BookmarkEntry::Kind::Folder;
        xml::Node element = (folder ? folders : bookmarks).AppendChild(doc.CreateElement(folder ? "Folder" : "Bookmark"));
        element.SetAttribute("ID", "id" + std::to_string(i));
        element.SetAttribute("Name", e.name);
        if (e.parent != BookmarkEntry::kTopLevel)
            element.SetAttribute("ParentID", "id" + std::to_string(e.parent));
        // Folders and bookmarks of one parent share a counter, and bookmarks get 1000000 added so
        // they sort after folders. For example, two folders then a bookmark in one parent get 1, 2
        // and 1000003.
        element.SetAttribute("UIOrder", std::to_string(++counts[SlotOf(entries, e)] + (folder ? 0 : 1000000)));
        if (!folder) {
            element.SetAttribute("Link", e.link);
            element.SetAttribute("Description", e.description);
        }
    }
}

std::string Canonical(const std::vector<BookmarkEntry>& entries)
{
    std::vector<std::vector<std::size_t>> folders(entries.size() + 1), bookmarks(entries.size() + 1);
    for (std::size_t i = 0; i < entries.size(); ++i)
        (entries[i].kind == BookmarkEntry::Kind::Folder ? folders : bookmarks)[SlotOf(entries, entries[i])].push_back(i);
    std::string out;
    struct Frame
    {
        std::size_t slot, nextFolder, nextBookmark;
        int depth;
    };
    // The walk starts at the top-level slot at depth 0. Each folder line is followed by its own
    // content, through the pushed frame, before its later siblings, and a level's bookmarks come
    // after all its folders.
    std::vector<Frame> stack{ { entries.size(), 0, 0, 0 } };
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.nextFolder < folders[f.slot].size()) {
            const std::size_t i = folders[f.slot][f.nextFolder++];
            out += std::to_string(f.depth) + "+" + entries[i].name + "\n";
            const int depth = f.depth + 1;
            stack.push_back({ i, 0, 0, depth });
        } else if (f.nextBookmark < bookmarks[f.slot].size()) {
            const std::size_t i = bookmarks[f.slot][f.nextBookmark++];
            out += std::to_string(f.depth) + "-" + entries[i].name + "<" + entries[i].link + ">{" + entries[i].description + "}\n";
        } else {
            stack.pop_back();
        }
    }
    return out;
}

} // namespace fuzz
