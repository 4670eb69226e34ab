#include "import/BookmarkHtmlReader.h"

#include "import/detail/Text.h"
#include "xml/detail/Library.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using import::detail::Trim;
using import::detail::XmlSafe;

struct ContextDeleter
{
    void operator()(htmlParserCtxt* context) const { htmlFreeParserCtxt(context); }
};
struct DocDeleter
{
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool Is(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Elements that begin another part of the list. The text of an element stops
// at the first of them, because an unclosed <A> or <DD> swallows whatever
// follows it.
bool IsStructural(const xmlNode* node)
{
    return Is(node, "dl") || Is(node, "dt") || Is(node, "dd") || Is(node, "h3") || Is(node, "a");
}

// The text of `element` up to its first structural descendant.
std::string InlineText(const xmlNode* element)
{
    std::string text;
    const xmlNode* node = element->children;
    while (node != nullptr) {
        if (IsStructural(node))
            break;
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content != nullptr)
            text += reinterpret_cast<const char*>(node->content);
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != element && node->next == nullptr)
            node = node->parent;
        if (node == element)
            break;
        node = node->next;
    }
    return text;
}

std::string CleanText(const std::string& text)
{
    return XmlSafe(Trim(text));
}

// The encoding to hand to the parser; null lets it read a byte-order mark or
// the document's own declaration (and fall back to Latin-1).
const char* EncodingOf(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return nullptr;
    return import::detail::IsValidUtf8(bytes) ? "UTF-8" : nullptr;
}

// Builds the entry list while the document is walked in document order. The
// lists nest by <DL>: a <DL> that follows a folder's <H3> holds that folder's
// content, any other <DL> continues the level it is in.
class EntryCollector
{
public:
    void Enter(const xmlNode* node)
    {
        if (Is(node, "dl")) {
            m_Levels.push_back(m_PendingFolder.value_or(Current()));
            m_PendingFolder.reset();
            m_Last.reset();
        } else if (Is(node, "h3")) {
            BookmarkHtmlEntry folder;
            folder.kind = BookmarkHtmlEntry::Kind::Folder;
            folder.name = CleanText(InlineText(node));
            folder.parent = Current();
            m_PendingFolder = Add(std::move(folder));
            m_Last = m_PendingFolder;
        } else if (Is(node, "a")) {
            m_PendingFolder.reset();
            m_Last.reset();
            std::unique_ptr<xmlChar, decltype(xmlFree)> href(xmlGetProp(node, BAD_CAST "href"), xmlFree);
            if (href == nullptr)
                return;
            std::string link = XmlSafe(reinterpret_cast<const char*>(href.get()));
            if (link.empty())
                return;
            BookmarkHtmlEntry bookmark;
            bookmark.kind = BookmarkHtmlEntry::Kind::Bookmark;
            bookmark.name = CleanText(InlineText(node));
            bookmark.link = std::move(link);
            bookmark.parent = Current();
            m_Last = Add(std::move(bookmark));
        } else if (Is(node, "dd")) {
            // Only bookmarks have a description in the tree; a folder's is dropped.
            if (m_Last && m_Entries[*m_Last].kind == BookmarkHtmlEntry::Kind::Bookmark
                && m_Entries[*m_Last].description.empty())
                m_Entries[*m_Last].description = CleanText(InlineText(node));
            m_Last.reset();
        }
    }

    void Leave(const xmlNode* node)
    {
        if (Is(node, "dl")) {
            if (!m_Levels.empty())
                m_Levels.pop_back();
            m_PendingFolder.reset();
            m_Last.reset();
        }
    }

    std::vector<BookmarkHtmlEntry> Take() { return std::move(m_Entries); }

private:
    std::size_t Current() const { return m_Levels.empty() ? BookmarkHtmlEntry::kTopLevel : m_Levels.back(); }

    std::size_t Add(BookmarkHtmlEntry entry)
    {
        m_Entries.push_back(std::move(entry));
        return m_Entries.size() - 1;
    }

    std::vector<BookmarkHtmlEntry> m_Entries;
    std::vector<std::size_t> m_Levels;
    std::optional<std::size_t> m_PendingFolder;
    std::optional<std::size_t> m_Last;
};

} // namespace

std::vector<BookmarkHtmlEntry> BookmarkHtmlReader::Parse(std::string_view bytes)
{
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        throw Error("the file is too large to read");
    xml::detail::EnsureInitialised();

    std::unique_ptr<htmlParserCtxt, ContextDeleter> context(htmlNewParserCtxt());
    if (!context)
        throw Error("cannot create an HTML parser");
    // The parser never fetches anything and keeps its complaints to itself:
    // unclosed tags are normal in this format.
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocDeleter> doc(htmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()),
                                                               nullptr, EncodingOf(bytes), options));
    const xmlError* last = xmlCtxtGetLastError(context.get());
    if (last != nullptr && last->level == XML_ERR_FATAL)
        throw Error(xml::detail::DescribeError(last));
    if (!doc)
        return {};
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr)
        return {};

    EntryCollector collector;
    // Walks the whole document in document order without recursion.
    xmlNode* node = root;
    for (;;) {
        collector.Enter(node);
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        collector.Leave(node);
        while (node != root && node->next == nullptr) {
            node = node->parent;
            collector.Leave(node);
        }
        if (node == root)
            break;
        node = node->next;
    }
    return collector.Take();
}
