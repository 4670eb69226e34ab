#include "import/BookmarkJsonReader.h"

#include "import/detail/Text.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <utility>

namespace {

using import::detail::XmlSafe;
using nlohmann::json;

json ParseJson(std::string_view text)
{
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::exception& error) {
        // The library's message names the byte where the text stopped making
        // sense; a file cut short ends "unexpected end of input". A number too
        // large for any type fails here as well.
        throw BookmarkReadError(fmt::format("not valid JSON: {}", error.what()));
    }
}

// The text of member `key`, or "" when it is missing or not a string.
std::string TextOf(const json& node, const char* key)
{
    const auto found = node.find(key);
    if (found == node.end() || !found->is_string())
        return {};
    return XmlSafe(found->get_ref<const std::string&>());
}

bool IsSkippedLink(const std::string& link)
{
    return link.empty() || link.starts_with("place:");
}

// Collects entries while walking one of the layouts, without recursion: a
// deeply nested file must not exhaust the stack.
class Walker
{
public:
    std::size_t AddFolder(std::string name, std::size_t parent)
    {
        BookmarkEntry folder;
        folder.kind = BookmarkEntry::Kind::Folder;
        folder.name = std::move(name);
        folder.parent = parent;
        m_Entries.push_back(std::move(folder));
        return m_Entries.size() - 1;
    }

    void AddBookmark(std::string name, std::string link, std::string description, std::size_t parent)
    {
        BookmarkEntry bookmark;
        bookmark.name = std::move(name);
        bookmark.link = std::move(link);
        bookmark.description = std::move(description);
        bookmark.parent = parent;
        m_Entries.push_back(std::move(bookmark));
    }

    std::vector<BookmarkEntry> Take() { return std::move(m_Entries); }

    // Visits the children of `container` (pre-order), each with the index of
    // the entry it lands under. `visit` returns the list of children of a node
    // that is a folder and the folder's entry, or null for a leaf.
    template <typename Visit>
    void Walk(const json& children, std::size_t parent, Visit visit)
    {
        struct Frame
        {
            const json* list;
            std::size_t next;
            std::size_t parent;
        };
        std::vector<Frame> stack{ { &children, 0, parent } };
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next >= frame.list->size()) {
                stack.pop_back();
                continue;
            }
            const json& node = (*frame.list)[frame.next++];
            if (!node.is_object())
                throw BookmarkReadError("a bookmark node is not an object");
            const std::size_t under = frame.parent;
            std::pair<const json*, std::size_t> folder = visit(node, under); // may grow m_Entries
            if (folder.first != nullptr)
                stack.push_back({ folder.first, 0, folder.second }); // invalidates `frame`
        }
    }

private:
    std::vector<BookmarkEntry> m_Entries;
};

// The list of children of a folder node; a missing list is an empty folder.
const json& ChildrenOf(const json& node)
{
    static const json kNone = json::array();
    const auto found = node.find("children");
    if (found == node.end())
        return kNone;
    if (!found->is_array())
        throw BookmarkReadError("the children of a folder are not a list");
    return *found;
}

std::vector<BookmarkEntry> ParseChromium(const json& doc)
{
    const json& roots = doc.at("roots");
    if (!roots.is_object())
        throw BookmarkReadError("\"roots\" is not an object");
    Walker walker;
    const auto visit = [&walker](const json& node, std::size_t parent) -> std::pair<const json*, std::size_t> {
        const std::string type = TextOf(node, "type");
        if (type == "folder")
            return { &ChildrenOf(node), walker.AddFolder(TextOf(node, "name"), parent) };
        if (type == "url") {
            std::string link = TextOf(node, "url");
            if (!IsSkippedLink(link))
                walker.AddBookmark(TextOf(node, "name"), std::move(link), {}, parent);
        }
        return { nullptr, 0 };
    };
    // The roots in the order Chromium shows them; their names are the file's
    // own (in the browser's language), with its English ones for a file without.
    const std::pair<const char*, const char*> kRoots[] = {
        { "bookmark_bar", "Bookmarks bar" },
        { "other", "Other bookmarks" },
        { "synced", "Mobile bookmarks" },
    };
    for (const auto& [key, fallback] : kRoots) {
        const auto root = roots.find(key);
        if (root == roots.end())
            continue;
        if (!root->is_object())
            throw BookmarkReadError(fmt::format("the root \"{}\" is not an object", key));
        const json& children = ChildrenOf(*root);
        if (children.empty())
            continue;
        std::string name = TextOf(*root, "name");
        const std::size_t folder = walker.AddFolder(name.empty() ? fallback : std::move(name), BookmarkEntry::kTopLevel);
        walker.Walk(children, folder, visit);
    }
    return walker.Take();
}

// Firefox's node kinds, by "typeCode" or, in older backups, by "type".
enum class MozKind
{
    Place,
    Container,
    Other,
};

MozKind KindOf(const json& node)
{
    const auto code = node.find("typeCode");
    if (code != node.end() && code->is_number_integer()) {
        const auto value = code->get<long long>();
        return value == 1 ? MozKind::Place : value == 2 ? MozKind::Container : MozKind::Other;
    }
    const std::string type = TextOf(node, "type");
    if (type == "text/x-moz-place")
        return MozKind::Place;
    if (type == "text/x-moz-place-container")
        return MozKind::Container;
    return MozKind::Other;
}

// Firefox 3 to 61 kept a bookmark's description as an annotation.
std::string MozDescriptionOf(const json& node)
{
    const auto annos = node.find("annos");
    if (annos == node.end() || !annos->is_array())
        return {};
    for (const json& anno : *annos)
        if (anno.is_object() && TextOf(anno, "name") == "bookmarkProperties/description")
            return TextOf(anno, "value");
    return {};
}

bool IsMozRoot(const json& node)
{
    return node.is_object() && (TextOf(node, "root") == "placesRoot" || TextOf(node, "guid") == "root________");
}

std::vector<BookmarkEntry> ParseFirefox(const json& doc)
{
    Walker walker;
    const auto visit = [&walker](const json& node, std::size_t parent) -> std::pair<const json*, std::size_t> {
        switch (KindOf(node)) {
        case MozKind::Container:
            return { &ChildrenOf(node), walker.AddFolder(TextOf(node, "title"), parent) };
        case MozKind::Place: {
            std::string link = TextOf(node, "uri");
            if (!IsSkippedLink(link))
                walker.AddBookmark(TextOf(node, "title"), std::move(link), MozDescriptionOf(node), parent);
            break;
        }
        case MozKind::Other: // separators
            break;
        }
        return { nullptr, 0 };
    };
    for (const json& root : ChildrenOf(doc)) {
        if (!root.is_object())
            throw BookmarkReadError("a bookmark node is not an object");
        if (KindOf(root) != MozKind::Container) {
            walker.Walk(json::array({ root }), BookmarkEntry::kTopLevel, visit);
            continue;
        }
        const std::string guid = TextOf(root, "guid");
        const std::string name = TextOf(root, "root");
        if (guid == "tags________" || name == "tagsFolder")
            continue;
        const json& children = ChildrenOf(root);
        if (guid == "menu________" || name == "bookmarksMenuFolder") {
            walker.Walk(children, BookmarkEntry::kTopLevel, visit);
            continue;
        }
        if (children.empty())
            continue;
        // The names Firefox's own bookmark export gives these roots.
        std::string title = guid == "toolbar_____" || name == "toolbarFolder"           ? "Bookmarks Toolbar"
                          : guid == "unfiled_____" || name == "unfiledBookmarksFolder" ? "Other Bookmarks"
                          : guid == "mobile______" || name == "mobileFolder"           ? "Mobile Bookmarks"
                                                                                       : TextOf(root, "title");
        walker.Walk(children, walker.AddFolder(std::move(title), BookmarkEntry::kTopLevel), visit);
    }
    return walker.Take();
}

BookmarkJsonReader::Flavour FlavourOfDocument(const json& doc)
{
    if (doc.is_object() && doc.contains("roots"))
        return BookmarkJsonReader::Flavour::Chromium;
    if (IsMozRoot(doc))
        return BookmarkJsonReader::Flavour::Firefox;
    throw BookmarkReadError("the JSON text is neither a Chromium bookmark file nor a Firefox bookmark backup");
}

} // namespace

BookmarkJsonReader::Flavour BookmarkJsonReader::FlavourOf(std::string_view text)
{
    return FlavourOfDocument(ParseJson(text));
}

std::vector<BookmarkEntry> BookmarkJsonReader::Parse(std::string_view text, Flavour* flavour)
{
    const json doc = ParseJson(text);
    const Flavour found = FlavourOfDocument(doc);
    if (flavour != nullptr)
        *flavour = found;
    try {
        return found == Flavour::Chromium ? ParseChromium(doc) : ParseFirefox(doc);
    } catch (const json::exception& error) {
        throw BookmarkReadError(fmt::format("unexpected JSON layout: {}", error.what()));
    }
}
