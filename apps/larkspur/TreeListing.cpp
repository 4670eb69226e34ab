/*
 * Prints the bookmark tree as indented text or as nested JSON. Levels indexes every folder and
 * bookmark node by ParentID once. The printers then recurse from the root (empty parent ID),
 * folders before bookmarks at each level, and append to an Output buffer. That buffer is written
 * to the stream at 64 KiB and at the end. A visiting set of the folders on the current path keeps
 * a ParentID cycle from recursing without end.
 */
#include "TreeListing.h"

#include "xml/Document.h"

#include <fmt/format.h>

#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// The attributes each line shows, read together.
constexpr std::string_view kParent[] = { "ParentID" };
// The order of names fixes the indexes in the texts arrays filled below: for a folder, texts[0] is
// the name and texts[1] the ID.
constexpr std::string_view kFolderShown[] = { "Name", "ID" };
constexpr std::string_view kBookmarkShown[] = { "Name", "Link", "ID" };
// This is the shown list plus Description, so texts[2] is the ID and texts[3] the description.
constexpr std::string_view kBookmarkJson[] = { "Name", "Link", "ID", "Description" };

// The tree's items grouped by parent, in document order. Only the parents'
// IDs are copied out; the rest is read from the document while printing, so
// that the listing holds no second copy of the tree's texts.
struct Levels
{
    std::unordered_map<std::string, std::vector<xml::Node>> folders;
    std::unordered_map<std::string, std::vector<xml::Node>> bookmarks;

    explicit Levels(const xml::Document& tree)
    {
        // Reused for each node, and the ParentID read into it is the map key. The printers start
        // from the empty key, which holds the root's items.
        std::string parent[1];
        for (const xml::Node& folder : tree.SelectNodes("/BookmarkTree/Folders/Folder")) {
            folder.AttributeTexts(kParent, parent);
            folders[parent[0]].push_back(folder);
        }
        for (const xml::Node& bookmark : tree.SelectNodes("/BookmarkTree/Bookmarks/Bookmark")) {
            bookmark.AttributeTexts(kParent, parent);
            bookmarks[parent[0]].push_back(bookmark);
        }
    }

    const std::vector<xml::Node>* FoldersIn(const std::string& parent) const
    {
        auto found = folders.find(parent);
        // Null when the parent has no items of that kind, so callers skip the loop.
        return found == folders.end() ? nullptr : &found->second;
    }
    const std::vector<xml::Node>* BookmarksIn(const std::string& parent) const
    {
        auto found = bookmarks.find(parent);
        return found == bookmarks.end() ? nullptr : &found->second;
    }
};

// Collects the text and hands it to the stream in large pieces.
class Output
{
public:
    explicit Output(std::ostream& out) : m_Out(out) {}
    // The destructor writes what is left, so the output is complete once the Output goes out of
    // scope.
    ~Output() { Flush(); }
    fmt::memory_buffer& Buffer() { return m_Buffer; }
    void Flush()
    {
        m_Out.write(m_Buffer.data(), static_cast<std::streamsize>(m_Buffer.size()));
        m_Buffer.clear();
    }
    void FlushWhenFull()
    {
        if (m_Buffer.size() >= 1 << 16)
            Flush();
    }

private:
    std::ostream& m_Out;
    fmt::memory_buffer m_Buffer;
};

void PrintLevel(const Levels& levels, const std::string& parent, int depth, std::set<std::string>& visiting,
                Output& out)
{
    // Two spaces per level: depth 2 gives four spaces.
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    if (const auto* folders = levels.FoldersIn(parent)) {
        std::string texts[2];
        for (const xml::Node& folder : *folders) {
            folder.AttributeTexts(kFolderShown, texts);
            const std::string& id = texts[1];
            // Folder lines read "[name] ID" and bookmark lines "name <link> ID".
            fmt::format_to(std::back_inserter(out.Buffer()), "{}[{}] {}\n", indent, texts[0], id);
            out.FlushWhenFull();
            // A folder that is its own ancestor would recurse for ever.
            if (visiting.insert(id).second) {
                // The ID is erased after the subtree, so the set holds only the current path. A
                // folder met again on its own path is printed but not descended into.
                PrintLevel(levels, id, depth + 1, visiting, out);
                visiting.erase(id);
            }
        }
    }
    if (const auto* bookmarks = levels.BookmarksIn(parent)) {
        std::string texts[3];
        for (const xml::Node& bookmark : *bookmarks) {
            bookmark.AttributeTexts(kBookmarkShown, texts);
            fmt::format_to(std::back_inserter(out.Buffer()), "{}{} <{}> {}\n", indent, texts[0], texts[1], texts[2]);
            out.FlushWhenFull();
        }
    }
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

void PrintLevelJson(const Levels& levels, const std::string& parent, std::set<std::string>& visiting, Output& out)
{
    auto& text = out.Buffer();
    auto append = [&text](std::string_view part) { text.append(part.data(), part.data() + part.size()); };
    append("{\"folders\":[");
    // first decides whether a comma goes before the next element.
    bool first = true;
    if (const auto* folders = levels.FoldersIn(parent)) {
        for (const xml::Node& folder : *folders) {
            std::string texts[2];
            folder.AttributeTexts(kFolderShown, texts);
            const std::string& id = texts[1];
            append(first ? "" : ",");
            append("{\"id\":");
            append(JsonString(id));
            append(",\"name\":");
            append(JsonString(texts[0]));
            append(",\"children\":");
            first = false;
            if (visiting.insert(id).second) {
                PrintLevelJson(levels, id, visiting, out);
                visiting.erase(id);
            } else {
                // A folder already on the path gets an empty children object, so the JSON keeps
                // the same shape.
                append("{\"folders\":[],\"bookmarks\":[]}");
            }
            append("}");
            // Flushes happen only between complete elements. text refers to the buffer itself, so
            // later appends go into the emptied buffer.
            out.FlushWhenFull();
        }
    }
    append("],\"bookmarks\":[");
    first = true;
    if (const auto* bookmarks = levels.BookmarksIn(parent)) {
        std::string texts[4];
        for (const xml::Node& bookmark : *bookmarks) {
            bookmark.AttributeTexts(kBookmarkJson, texts);
            append(first ? "" : ",");
            append("{\"id\":");
            append(JsonString(texts[2]));
            append(",\"name\":");
            append(JsonString(texts[0]));
            append(",\"link\":");
            append(JsonString(texts[1]));
            append(",\"description\":");
            append(JsonString(texts[3]));
            append("}");
            first = false;
            out.FlushWhenFull();
        }
    }
    append("]}");
}

} // namespace

void PrintTree(const xml::Document& tree, std::ostream& out)
{
    Levels levels(tree);
    std::set<std::string> visiting;
    Output buffered(out);
    PrintLevel(levels, "", 0, visiting, buffered);
}

void PrintTreeJson(const xml::Document& tree, std::ostream& out)
{
    Levels levels(tree);
    std::set<std::string> visiting;
    {
        Output buffered(out);
        PrintLevelJson(levels, "", visiting, buffered);
    }
    out << "\n";
}
