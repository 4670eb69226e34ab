#include "import/BookmarkHtmlReader.h"

#include "import/detail/Text.h"
#include "xml/detail/Library.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <fmt/format.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using import::detail::DropTrailingLayout;
using import::detail::XmlSafe;

struct ContextDeleter
{
    void operator()(htmlParserCtxt* context) const { htmlFreeParserCtxt(context); }
};
struct DocDeleter
{
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool Is(const xmlChar* name, const char* wanted)
{
    return name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), wanted) == 0;
}

// Elements that begin another part of the list. The text of a heading, link
// or description stops at the first of them, because an unclosed <A> or <DD>
// swallows whatever follows it.
bool IsStructural(const xmlChar* name)
{
    return Is(name, "dl") || Is(name, "dt") || Is(name, "dd") || Is(name, "h3") || Is(name, "a");
}

// The value of attribute `name` in libxml2's name/value array, or null.
const xmlChar* AttributeOf(const xmlChar** attributes, const char* name)
{
    if (attributes == nullptr)
        return nullptr;
    for (const xmlChar** at = attributes; at[0] != nullptr; at += 2)
        if (Is(at[0], name))
            return at[1] != nullptr ? at[1] : BAD_CAST "";
    return nullptr;
}

// The encoding to hand to the parser; null lets it read a byte-order mark or
// the document's own declaration (and fall back to Latin-1).
const char* EncodingOf(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return nullptr;
    return import::detail::IsValidUtf8(bytes) ? "UTF-8" : nullptr;
}

// Builds the entry list from the parser's events, in document order. The
// lists nest by <DL>: a <DL> that follows a folder's <H3> holds that folder's
// content, any other <DL> continues the level it is in. The events come from
// the parser itself, not from a document tree: unclosed <A> tags nest in such a
// tree, and a file with many of them would exceed its depth limit.
class EntryCollector
{
public:
    void Start(const xmlChar* name, const xmlChar** attributes)
    {
        if (m_Capture && IsStructural(name))
            EndCapture();
        if (Is(name, "dl")) {
            m_Levels.push_back(m_PendingFolder.value_or(Current()));
            m_PendingFolder.reset();
            m_Last.reset();
        } else if (Is(name, "h3")) {
            BookmarkHtmlEntry folder;
            folder.kind = BookmarkHtmlEntry::Kind::Folder;
            folder.parent = Current();
            m_PendingFolder = Add(std::move(folder));
            m_Last = m_PendingFolder;
            BeginCapture(*m_Last, Field::Name, "h3");
        } else if (Is(name, "a")) {
            m_PendingFolder.reset();
            m_Last.reset();
            const xmlChar* href = AttributeOf(attributes, "href");
            if (href == nullptr)
                return;
            std::string link = XmlSafe(reinterpret_cast<const char*>(href));
            if (link.empty())
                return;
            BookmarkHtmlEntry bookmark;
            bookmark.kind = BookmarkHtmlEntry::Kind::Bookmark;
            bookmark.link = std::move(link);
            bookmark.parent = Current();
            m_Last = Add(std::move(bookmark));
            BeginCapture(*m_Last, Field::Name, "a");
        } else if (Is(name, "dd")) {
            // Only bookmarks have a description in the tree; a folder's is dropped.
            if (m_Last && m_Entries[*m_Last].kind == BookmarkHtmlEntry::Kind::Bookmark
                && m_Entries[*m_Last].description.empty())
                BeginCapture(*m_Last, Field::Description, "dd");
            m_Last.reset();
        }
    }

    // `explicitly`: the event comes from the element's own end tag, not from
    // the parser closing it for another tag or at the end of the input.
    void End(const xmlChar* name, bool explicitly)
    {
        if (m_Capture && Is(name, m_Capture->element))
            EndCapture(explicitly);
        else if (m_Capture && IsStructural(name))
            EndCapture();
        if (Is(name, "dl")) {
            if (!m_Levels.empty())
                m_Levels.pop_back();
            m_PendingFolder.reset();
            m_Last.reset();
        }
    }

    void Text(const xmlChar* text, int length)
    {
        if (m_Capture && length > 0)
            m_Capture->text.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    }

    std::vector<BookmarkHtmlEntry> Take()
    {
        if (m_Capture)
            EndCapture();
        return std::move(m_Entries);
    }

private:
    enum class Field
    {
        Name,
        Description,
    };
    // The text being gathered for one entry.
    struct Capture
    {
        std::size_t entry;
        Field field;
        const char* element;
        std::string text;
    };

    std::size_t Current() const { return m_Levels.empty() ? BookmarkHtmlEntry::kTopLevel : m_Levels.back(); }

    std::size_t Add(BookmarkHtmlEntry entry)
    {
        m_Entries.push_back(std::move(entry));
        return m_Entries.size() - 1;
    }

    void BeginCapture(std::size_t entry, Field field, const char* element)
    {
        m_Capture = Capture{ entry, field, element, {} };
    }

    // Text that its own end tag closed is the value exactly. Other text (a
    // <DD>, which has no end tag, or an unclosed <A>) runs into the layout of
    // the file up to the next tag: the line break that ends it and the
    // indentation after that are not part of the value.
    void EndCapture(bool closedByOwnTag = false)
    {
        BookmarkHtmlEntry& entry = m_Entries[m_Capture->entry];
        const std::string_view text = closedByOwnTag ? std::string_view(m_Capture->text) : DropTrailingLayout(m_Capture->text);
        (m_Capture->field == Field::Name ? entry.name : entry.description) = XmlSafe(text);
        m_Capture.reset();
    }

    std::vector<BookmarkHtmlEntry> m_Entries;
    std::vector<std::size_t> m_Levels;
    std::optional<std::size_t> m_PendingFolder;
    std::optional<std::size_t> m_Last;
    std::optional<Capture> m_Capture;
};

// Keeps libxml2's process-wide complaints (its encoding converter writes to
// standard error even when the parser is told to keep quiet) off the output
// for the duration of a parse on this thread; failures are reported by Parse.
class QuietErrors
{
public:
    QuietErrors()
        : m_Handler(xmlGenericError)
        , m_Context(xmlGenericErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, Ignore);
    }
    ~QuietErrors() { xmlSetGenericErrorFunc(m_Context, m_Handler); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    static void Ignore(void*, const char*, ...) {}

    xmlGenericErrorFunc m_Handler;
    void* m_Context;
};

// Why the parser stopped before the end of the input, or "" when it read it all.
// It stops without an error of its own at a NUL character and where the text
// cannot be converted from its declared encoding; the rest would be lost.
std::string Unread(const htmlParserCtxt& context)
{
    const xmlParserInput* input = context.input;
    if (input == nullptr)
        return {};
    if (input->buf != nullptr && input->buf->raw != nullptr && xmlBufUse(input->buf->raw) > 0)
        return fmt::format("the text does not match its declared encoding (line {})", input->line);
    if (input->cur != nullptr && input->end != nullptr && input->cur < input->end)
        return fmt::format("reading stopped at line {}, column {}", input->line, input->col);
    return {};
}

EntryCollector& CollectorOf(void* context)
{
    return *static_cast<EntryCollector*>(static_cast<htmlParserCtxt*>(context)->_private);
}

void OnStartElement(void* context, const xmlChar* name, const xmlChar** attributes)
{
    CollectorOf(context).Start(name, attributes);
}

// Whether the parser has just read the end tag of `name` itself: the input
// then ends with "</name>". When the parser closes an element for another tag,
// or at the end of the input, it does not.
bool JustReadEndTagOf(const htmlParserCtxt& context, const xmlChar* name)
{
    const xmlParserInput* input = context.input;
    if (input == nullptr || input->cur == nullptr || input->base == nullptr || name == nullptr)
        return false;
    const auto available = static_cast<std::size_t>(input->cur - input->base);
    const std::size_t nameLength = std::strlen(reinterpret_cast<const char*>(name));
    const std::size_t look = nameLength + 3;
    if (available < look)
        return false;
    const char* tag = reinterpret_cast<const char*>(input->cur) - look;
    if (tag[0] != '<' || tag[1] != '/' || tag[look - 1] != '>')
        return false;
    for (std::size_t i = 0; i < nameLength; ++i)
        if (std::tolower(static_cast<unsigned char>(tag[2 + i])) != name[i])
            return false;
    return true;
}

void OnEndElement(void* context, const xmlChar* name)
{
    CollectorOf(context).End(name, JustReadEndTagOf(*static_cast<htmlParserCtxt*>(context), name));
}

void OnCharacters(void* context, const xmlChar* text, int length)
{
    CollectorOf(context).Text(text, length);
}

} // namespace

std::vector<BookmarkHtmlEntry> BookmarkHtmlReader::Parse(std::string_view bytes)
{
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        throw Error("the file is too large to read");
    xml::detail::EnsureInitialised();

    std::unique_ptr<htmlParserCtxt, ContextDeleter> context(htmlNewParserCtxt());
    if (!context || context->sax == nullptr)
        throw Error("cannot create an HTML parser");
    // The element and text events go to the collector instead of building a
    // document tree; everything else stays libxml2's own.
    EntryCollector collector;
    context->_private = &collector;
    context->sax->startElement = OnStartElement;
    context->sax->endElement = OnEndElement;
    context->sax->characters = OnCharacters;
    context->sax->ignorableWhitespace = OnCharacters;
    context->sax->cdataBlock = OnCharacters;
    // The parser never fetches anything and keeps its complaints to itself:
    // unclosed tags are normal in this format.
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    {
        QuietErrors quiet;
        std::unique_ptr<xmlDoc, DocDeleter> doc(htmlCtxtReadMemory(
            context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, EncodingOf(bytes), options));
    }
    const xmlError* last = xmlCtxtGetLastError(context.get());
    if (last != nullptr && last->level == XML_ERR_FATAL)
        throw Error(xml::detail::DescribeError(last));
    if (std::string unread = Unread(*context); !unread.empty())
        throw Error(unread);
    return collector.Take();
}

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

std::string BookmarkHtmlReader::CutShort(std::string_view bytes)
{
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || !StartsWithNoCase(text.substr(first), "<!doctype netscape-bookmark-file"))
        return {};
    long open = 0;
    std::size_t at = first;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view tag = text.substr(at);
        if (tag.starts_with("<!--")) {
            const std::size_t end = text.find("-->", at + 4);
            if (end == std::string_view::npos)
                return "the file ends inside a comment";
            at = end + 3;
            continue;
        }
        const bool closing = tag.size() > 1 && tag[1] == '/';
        const std::string_view name = tag.substr(closing ? 2 : 1);
        if (StartsWithNoCase(name, "dl") && (name.size() == 2 || std::strchr(" \t\r\n>", name[2]) != nullptr))
            open += closing ? -1 : 1;
        ++at;
    }
    if (open > 0)
        return fmt::format("the file ends with {} list{} still open: it was cut short", open, open == 1 ? "" : "s");
    return {};
}
