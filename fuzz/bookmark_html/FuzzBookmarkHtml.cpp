// Reads arbitrary bytes as a browser bookmark file, checks the entry list,
// then writes the entries back out as a bookmark file and reads that again:
// the second reading must give the same entries.
#include "import/BExportHtml.h"
#include "import/BookmarkHtmlReader.h"
#include "import/detail/Text.h"
#include "xml/Document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool Clean(const std::string& text)
{
    return import::detail::IsValidUtf8(text) && import::detail::XmlSafe(text) == text;
}

// The entries as a tree document, the way an import stores them.
void BuildTree(const std::vector<BookmarkHtmlEntry>& entries, xml::Document& doc)
{
    xml::Node root = doc.AppendChild(doc.CreateElement("BookmarkTree"));
    xml::Node folders = root.AppendChild(doc.CreateElement("Folders"));
    xml::Node bookmarks = root.AppendChild(doc.CreateElement("Bookmarks"));
    std::vector<int> counts(entries.size() + 1, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BookmarkHtmlEntry& e = entries[i];
        const bool folder = e.kind == BookmarkHtmlEntry::Kind::Folder;
        xml::Node element = (folder ? folders : bookmarks).AppendChild(doc.CreateElement(folder ? "Folder" : "Bookmark"));
        element.SetAttribute("ID", std::to_string(i));
        element.SetAttribute("Name", e.name);
        if (e.parent != BookmarkHtmlEntry::kTopLevel)
            element.SetAttribute("ParentID", std::to_string(e.parent));
        // Folders before bookmarks on each level, as the export writes them.
        const std::size_t slot = e.parent == BookmarkHtmlEntry::kTopLevel ? entries.size() : e.parent;
        element.SetAttribute("UIOrder", std::to_string(++counts[slot] + (folder ? 0 : 1000000)));
        if (!folder) {
            element.SetAttribute("Link", e.link);
            element.SetAttribute("Description", e.description);
        }
    }
}

// Entries compared by content and by the position of their parent in a
// folders-first walk, which is the order the export writes.
std::string Canonical(const std::vector<BookmarkHtmlEntry>& entries)
{
    std::vector<std::vector<std::size_t>> folders(entries.size() + 1), bookmarks(entries.size() + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t slot = entries[i].parent == BookmarkHtmlEntry::kTopLevel ? entries.size() : entries[i].parent;
        (entries[i].kind == BookmarkHtmlEntry::Kind::Folder ? folders : bookmarks)[slot].push_back(i);
    }
    std::string out;
    struct Frame
    {
        std::size_t slot, nextFolder, nextBookmark;
        int depth;
    };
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<BookmarkHtmlEntry> entries;
    try {
        entries = BookmarkHtmlReader::Parse(bytes);
    } catch (const BookmarkHtmlReader::Error&) {
        return 0;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BookmarkHtmlEntry& e = entries[i];
        if (e.parent != BookmarkHtmlEntry::kTopLevel
            && (e.parent >= i || entries[e.parent].kind != BookmarkHtmlEntry::Kind::Folder))
            std::abort();
        if (!Clean(e.name) || !Clean(e.description) || !import::detail::IsValidUtf8(e.link)
            || import::detail::XmlSafe(e.link) != e.link)
            std::abort();
        if (e.kind == BookmarkHtmlEntry::Kind::Bookmark && e.link.empty())
            std::abort();
    }

    xml::Document tree;
    BuildTree(entries, tree);
    const std::string html = BExportHtml::ToHtml(tree);
    // The export is always readable (Parse throws nothing here) and says the same.
    const std::vector<BookmarkHtmlEntry> again = BookmarkHtmlReader::Parse(html);
    if (Canonical(again) != Canonical(entries))
        std::abort();
    return 0;
}
