/*
 * Reads XBEL bytes into a flat list of BookmarkEntry values through libxml2's SAX2 callbacks,
 * without building a document tree. Parse points the element and text callbacks at free functions,
 * which find an XbelCollector through the context's _private pointer. The collector keeps a stack
 * of open elements, each with the role it plays and the entry it feeds, and appends folders and
 * bookmarks in document order with parent indexes. After the parse, Parse checks the root flags
 * and the parser's error state before it takes the cleaned entries.
 */
#include "import/XbelReader.h"

#include "import/detail/Text.h"
#include "xml/detail/Library.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using import::detail::XmlSafe;

// Deleter for unique_ptr: frees any document still hanging on the context, then the context, so
// every way out of Parse releases both.
struct ContextDeleter
{
    void operator()(xmlParserCtxt* context) const
    {
        if (context->myDoc != nullptr) {
            xmlFreeDoc(context->myDoc);
            context->myDoc = nullptr;
        }
        xmlFreeParserCtxt(context);
    }
};

bool Is(const xmlChar* name, const char* wanted)
{
    return name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), wanted) == 0;
}

// libxml2 hands attribute values over with every character reference
// decoded except "&#38;" (an ampersand), and with references to entities of
// the document's own DTD left as written, because it expands no entities for
// us. The ampersand is decoded here; the entities (which a bookmark file has
// no use for) are dropped, never expanded.
std::string DecodeAttribute(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t amp = value.find('&', at);
        out.append(value.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at));
        if (amp == std::string_view::npos)
            break;
        // Example: "a&#38;b&foo;c" gives "a&bc": the reference becomes "&", and "&foo;" is skipped
        // up to its semicolon.
        if (value.substr(amp).starts_with("&#38;")) {
            out += '&';
            at = amp + 5;
            continue;
        }
        const std::size_t semicolon = value.find(';', amp);
        // An ampersand with no semicolon after it drops the rest of the value.
        at = semicolon == std::string_view::npos ? value.size() : semicolon + 1;
    }
    return out;
}

// Builds the entry list from the parser's events. libxml2 calls back through
// C frames, so nothing here throws: a wrong root stops the parser and is
// reported afterwards.
class XbelCollector
{
public:
    explicit XbelCollector(xmlParserCtxt& context) : m_Context(context) {}

    void Start(const xmlChar* name, int attributeCount, const xmlChar** attributes)
    {
        // Only the first element of the document gets here; a wrong name halts the parser, and
        // Parse reports it afterwards.
        if (m_Open.empty() && !m_SeenRoot) {
            m_SeenRoot = true;
            if (!Is(name, "xbel")) {
                m_WrongRoot = true;
                xmlStopParser(&m_Context);
                return;
            }
            m_Open.push_back({ Role::Container, BookmarkEntry::kTopLevel });
            return;
        }
        const Open parent = m_Open.empty() ? Open{ Role::Ignored, 0 } : m_Open.back();
        if (parent.role == Role::Container && Is(name, "folder")) {
            BookmarkEntry folder;
            folder.kind = BookmarkEntry::Kind::Folder;
            folder.parent = parent.entry;
            m_Entries.push_back(std::move(folder));
            // The folder is appended before anything inside it, so a parent index is always lower
            // than the indexes of its children.
            m_Open.push_back({ Role::Container, m_Entries.size() - 1 });
        } else if (parent.role == Role::Container && Is(name, "bookmark")) {
            std::string link = XmlSafe(HrefOf(attributeCount, attributes));
            // A bookmark without an href, or with a "place:" link, gets no entry; as Ignored it
            // also loses its title and desc, which need a Bookmark parent.
            if (link.empty() || link.starts_with("place:")) {
                m_Open.push_back({ Role::Ignored, 0 });
                return;
            }
            BookmarkEntry bookmark;
            bookmark.link = std::move(link);
            bookmark.parent = parent.entry;
            m_Entries.push_back(std::move(bookmark));
            m_Open.push_back({ Role::Bookmark, m_Entries.size() - 1 });
        } else if ((parent.role == Role::Container || parent.role == Role::Bookmark)
                   && parent.entry != BookmarkEntry::kTopLevel && Is(name, "title")) {
            // Only folders and bookmarks take a title: the root's entry is kTopLevel, so a <title>
            // directly in <xbel> falls through and is ignored.
            m_Open.push_back({ Role::Title, parent.entry });
        } else if (parent.role == Role::Bookmark && Is(name, "desc")) {
            m_Open.push_back({ Role::Desc, parent.entry });
        } else if (parent.role == Role::Title || parent.role == Role::Desc) {
            // Markup inside a title still contributes its text.
            m_Open.push_back(parent);
        } else {
            // Unknown elements such as <separator>, <alias> or <info> are ignored along with all
            // they contain, because an Ignored parent only yields Ignored children.
            m_Open.push_back({ Role::Ignored, 0 });
        }
    }

    void End()
    {
        if (!m_Open.empty())
            m_Open.pop_back();
    }

    void Text(const xmlChar* text, int length)
    {
        // Text and CDATA may come in several calls for one element; text outside a title or desc,
        // such as whitespace between elements, is dropped.
        if (m_Open.empty() || length <= 0)
            return;
        const Open& open = m_Open.back();
        if (open.role == Role::Title)
            m_Entries[open.entry].name.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
        else if (open.role == Role::Desc)
            m_Entries[open.entry].description.append(reinterpret_cast<const char*>(text),
                                                     static_cast<std::size_t>(length));
    }

    bool WrongRoot() const { return m_WrongRoot; }
    bool SawRoot() const { return m_SeenRoot; }

    // Cleaning waits until each whole text is known. Call this once, after the parse, because it
    // moves the entries out.
    std::vector<BookmarkEntry> Take()
    {
        for (BookmarkEntry& entry : m_Entries) {
            entry.name = XmlSafe(entry.name);
            entry.description = XmlSafe(entry.description);
        }
        return std::move(m_Entries);
    }

private:
    enum class Role
    {
        Container, // <xbel> or a <folder>
        Bookmark,
        Title,
        Desc,
        Ignored,
    };
    // One frame per open element; `entry` indexes m_Entries, or is kTopLevel for the root, and
    // means nothing for Ignored.
    struct Open
    {
        Role role;
        std::size_t entry;
    };

    // Finds the unprefixed href; value start and end point into the parser's buffer, so the value
    // is decoded into a new string. An empty result means no link.
    static std::string HrefOf(int count, const xmlChar** attributes)
    {
        // libxml2's SAX2 layout: localname, prefix, URI, value start, value end.
        for (int i = 0; i < count; ++i) {
            const xmlChar** at = attributes + 5 * i;
            if (at[1] == nullptr && Is(at[0], "href"))
                return DecodeAttribute(std::string_view(reinterpret_cast<const char*>(at[3]),
                                                        static_cast<std::size_t>(at[4] - at[3])));
        }
        return {};
    }

    xmlParserCtxt& m_Context;
    std::vector<BookmarkEntry> m_Entries;
    std::vector<Open> m_Open;
    bool m_SeenRoot = false;
    bool m_WrongRoot = false;
};

// The SAX2 callbacks get the parser context as their first argument, and _private holds the
// collector that Parse stored there.
XbelCollector& CollectorOf(void* context)
{
    return *static_cast<XbelCollector*>(static_cast<xmlParserCtxt*>(context)->_private);
}

void OnStart(void* context, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
             int attributeCount, int, const xmlChar** attributes)
{
    CollectorOf(context).Start(localname, attributeCount, attributes);
}

void OnEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    CollectorOf(context).End();
}

void OnText(void* context, const xmlChar* text, int length)
{
    CollectorOf(context).Text(text, length);
}

} // namespace

// Looks at the first 4096 bytes at most. "<?xml version=\"1.0\"?><xbel version=\"1.0\">" skips the
// declaration and is true, since a blank follows "xbel"; "<xbelfoo>" and "<html>" are false.
bool XbelReader::LooksLikeXbel(std::string_view bytes)
{
    std::string_view head = bytes.substr(0, 4096);
    if (head.starts_with("\xEF\xBB\xBF"))
        head.remove_prefix(3);
    // Past the XML declaration, comments and the document type: the first
    // element's name.
    std::size_t at = 0;
    while ((at = head.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = head.substr(at + 1);
        if (rest.starts_with("?") || rest.starts_with("!")) {
            if (rest.starts_with("!DOCTYPE xbel") || rest.starts_with("!DOCTYPE XBEL"))
                return true;
            ++at;
            continue;
        }
        return rest.starts_with("xbel") && rest.size() > 4 && std::strchr(" \t\r\n>/", rest[4]) != nullptr;
    }
    return false;
}

std::vector<BookmarkEntry> XbelReader::Parse(std::string_view bytes)
{
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        throw BookmarkReadError("the file is too large to read");
    xml::detail::EnsureInitialised();

    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context || context->sax == nullptr)
        throw BookmarkReadError("cannot create an XML parser");
    XbelCollector collector(*context);
    // The collector lives on this frame and must outlive the parse; the callbacks reach it only
    // through _private.
    context->_private = &collector;
    // Elements and text go to the collector; no document tree is built, so no
    // depth of nesting is too much for it. Entity references that are not
    // predefined are dropped, never loaded.
    context->sax->startElementNs = OnStart;
    context->sax->endElementNs = OnEnd;
    context->sax->characters = OnText;
    context->sax->cdataBlock = OnText;
    context->sax->reference = nullptr;
    // With this value libxml2 uses the namespace-aware startElementNs and endElementNs handlers.
    context->sax->initialized = XML_SAX2_MAGIC;
    // NOERROR and NOWARNING stop libxml2 from printing; errors are read from the context below.
    // Without XML_PARSE_NOENT, entities are not substituted.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc* doc = xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
    // A result still held by the context is freed by ContextDeleter, and any other result is freed
    // here, so each is freed once.
    if (doc != nullptr && doc != context->myDoc)
        xmlFreeDoc(doc);
    // Checked first, so a wrong root gets its own message whatever the halted parser recorded.
    if (collector.WrongRoot())
        throw BookmarkReadError("the root element is not <xbel>");
    const xmlError* last = xmlCtxtGetLastError(context.get());
    if (last != nullptr && last->level == XML_ERR_FATAL)
        throw BookmarkReadError(xml::detail::DescribeError(last));
    if (!context->wellFormed || !collector.SawRoot())
        throw BookmarkReadError("not a well-formed XML document");
    return collector.Take();
}
