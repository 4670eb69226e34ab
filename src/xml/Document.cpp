/*
 * Wraps a libxml2 document in a Document that reads, replaces, queries, saves and transforms it.
 * The xmlDoc's _private points back at its Document, so Of can find the owner from any node.
 * Replace is the single path for swapping in a new tree: it frees orphans, resets the parse reason
 * and marks the document changed. Elements and processing instructions created here stay in
 * m_Orphans until attached, and those still without a parent are freed with the document. Loading
 * streams input through Parse, which keeps the current tree on any failure and records a reason.
 */
#include "xml/Document.h"

#include "platform/FileSystem.h"
#include "xml/XmlError.h"
#include "xml/detail/Library.h"
#include "xml/detail/ReadBack.h"
#include "xml/detail/Serialise.h"
#include "xml/detail/XPathQuery.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace xml {
namespace {

// Compact text nodes (short texts kept inside the node) and the parser's
// dictionary for names and short texts (on unless XML_PARSE_NODICT) keep a
// large tree small; neither changes what is read.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

// These let unique_ptr release libxml2 and libxslt objects with their own free functions.
struct ParserDeleter { void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); } };
struct DocDeleter { void operator()(xmlDoc* d) const { xmlFreeDoc(d); } };
struct StylesheetDeleter { void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); } };
struct TransformDeleter { void operator()(xsltTransformContext* t) const { xsltFreeTransformContext(t); } };

// Puts the low 16 bits of an errno value under 0x8007; for example, errno 2 gives 0x80070002.
std::int32_t HResultFromErrno(int error)
{
    return static_cast<std::int32_t>(0x80070000u | (static_cast<unsigned>(error) & 0xFFFFu));
}

// Appends each formatted libxslt message to the std::string passed as the handler's context; a
// message longer than 511 bytes is cut off by vsnprintf.
void CollectTransformError(void* sink, const char* format, ...)
{
    auto* text = static_cast<std::string*>(sink);
    va_list args;
    va_start(args, format);
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text->append(line);
}

// The parser pulls its input through these in small pieces, so a file or a
// text is never held twice: not as a whole in memory, nor copied into the
// parser's buffer.
struct FileInput
{
    int fd = -1;
    int error = 0;
    std::size_t bytes = 0;
};

// Returns the count read, 0 at the end of the file, or -1 after storing errno in error, so Load
// can report the system's message instead of the parser's. An interrupted read is retried. bytes
// totals what was read, which lets Load tell an empty file from a malformed one.
int ReadFromFile(void* context, char* buffer, int length)
{
    auto* input = static_cast<FileInput*>(context);
    for (;;) {
        const ssize_t got = ::read(input->fd, buffer, static_cast<std::size_t>(length));
        if (got >= 0) {
            input->bytes += static_cast<std::size_t>(got);
            return static_cast<int>(got);
        }
        if (errno != EINTR) {
            input->error = errno;
            return -1;
        }
    }
}

struct TextInput
{
    std::string_view rest;
};

// Hands out at most length bytes per call from the front of rest and returns 0 once it is used up,
// which the parser takes as the end of input.
int ReadFromText(void* context, char* buffer, int length)
{
    auto* input = static_cast<TextInput*>(context);
    const std::size_t count = std::min(input->rest.size(), static_cast<std::size_t>(length));
    std::memcpy(buffer, input->rest.data(), count);
    input->rest.remove_prefix(count);
    return static_cast<int>(count);
}

} // namespace

// Starts with an empty version 1.0 document with no root; _private is set so Of maps any node of
// this tree back to this object.
Document::Document()
{
    detail::EnsureInitialised();
    m_Doc = xmlNewDoc(BAD_CAST "1.0");
    if (m_Doc == nullptr)
        throw Error("cannot create an XML document", static_cast<std::int32_t>(0x8007000Eu));
    m_Doc->_private = this;
}

// Orphans are freed first, while the document they were made in still exists.
Document::~Document()
{
    FreeOrphans();
    xmlFreeDoc(m_Doc);
}

// Null for an empty node or for one that belongs to no document.
Document* Document::Of(Node node)
{
    if (!node || node.Raw()->doc == nullptr)
        return nullptr;
    return static_cast<Document*>(node.Raw()->doc->_private);
}

void Document::AdoptOrphan(Node node)
{
    m_Orphans.insert(node.Raw());
}

void Document::ForgetOrphan(Node node)
{
    m_Orphans.erase(node.Raw());
}

// Only orphans without a parent are freed; an attached one is part of a tree and is freed with it.
void Document::FreeOrphans()
{
    for (xmlNode* orphan : m_Orphans)
        if (orphan->parent == nullptr)
            xmlFreeNode(orphan);
    m_Orphans.clear();
}

// The old orphans and tree are freed before fresh takes their place, so fresh must not be the
// current m_Doc, and every Node from the old tree is invalid afterwards.
void Document::Replace(_xmlDoc* fresh)
{
    FreeOrphans();
    xmlFreeDoc(m_Doc);
    m_Doc = fresh;
    m_Doc->_private = this;
    m_ParseErrorReason.clear();
    MarkChanged();
}

// A failure to open or read the file reports the operating system's message and overrides whatever
// the parser said. A file that gave no bytes reports that it is empty. The file is closed before
// any result is checked.
bool Document::Load(const std::string& path)
{
    FileInput input;
    input.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) {
        m_ParseErrorReason = std::generic_category().message(errno);
        return false;
    }
    const bool loaded = Parse(ReadFromFile, &input);
    ::close(input.fd);
    if (input.error != 0) {
        m_ParseErrorReason = std::generic_category().message(input.error);
        return false;
    }
    if (!loaded && input.bytes == 0)
        m_ParseErrorReason = "the document is empty";
    return loaded;
}

// Texts over INT32_MAX bytes are refused before parsing. An empty text that fails gets the empty
// message in place of the parser's.
bool Document::LoadXml(std::string_view text)
{
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        m_ParseErrorReason = "document too large";
        return false;
    }
    TextInput input { text };
    const bool loaded = Parse(ReadFromText, &input);
    if (!loaded && text.empty())
        m_ParseErrorReason = "the document is empty";
    return loaded;
}

// The new tree is kept only when libxml2 returned one, marked it well formed and found a root
// element. Otherwise it is freed, the reason comes from the parser's last error and the current
// tree is left unchanged.
bool Document::Parse(int (*read)(void*, char*, int), void* input)
{
    detail::EnsureInitialised();
    std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xmlNewParserCtxt());
    if (!parser) {
        m_ParseErrorReason = "out of memory";
        return false;
    }
    xmlDoc* fresh = xmlCtxtReadIO(parser.get(), read, nullptr, input, nullptr, nullptr, kParseOptions);
    if (fresh == nullptr || !parser->wellFormed || xmlDocGetRootElement(fresh) == nullptr) {
        if (fresh != nullptr)
            xmlFreeDoc(fresh);
        m_ParseErrorReason = detail::DescribeError(xmlCtxtGetLastError(parser.get()));
        return false;
    }
    parser.reset();
    Replace(fresh);
    return true;
}

// Moves other's tree and orphans into this document and leaves other with a new empty tree, and
// both are marked changed. The empty tree is created first, so an allocation failure throws before
// either side changes. Taking from itself does nothing.
void Document::TakeContentOf(Document& other)
{
    if (&other == this)
        return;
    xmlDoc* empty = xmlNewDoc(BAD_CAST "1.0");
    if (empty == nullptr)
        throw Error("cannot create an XML document", static_cast<std::int32_t>(0x8007000Eu));
    xmlDoc* taken = other.m_Doc;
    std::unordered_set<_xmlNode*> orphans = std::move(other.m_Orphans);
    other.m_Orphans.clear();
    other.m_Doc = empty;
    other.m_Doc->_private = &other;
    other.MarkChanged();
    Replace(taken);
    // Assigned after Replace has freed this document's own orphans, so the moved ones are not
    // freed with them.
    m_Orphans = std::move(orphans);
}

// True only for a document node whose top level holds exactly one element and otherwise only
// comments and processing instructions, each accepted by detail::ReadsBackAsItself.
bool Document::ReadsBackAsItself() const
{
    if (m_Doc->type != XML_DOCUMENT_NODE)
        return false;
    std::size_t roots = 0;
    for (const xmlNode* top = m_Doc->children; top != nullptr; top = top->next) {
        if (top->type == XML_ELEMENT_NODE)
            ++roots;
        else if (top->type != XML_COMMENT_NODE && top->type != XML_PI_NODE)
            return false;
        if (!detail::ReadsBackAsItself(top))
            return false;
    }
    return roots == 1;
}

// A std::system_error from the atomic write becomes an Error whose code HResultFromErrno builds
// from the errno.
void Document::Save(const std::string& path, platform::FileAccess access) const
{
    try {
        platform::WriteFileAtomically(path, Xml(), access);
    } catch (const std::system_error& error) {
        throw Error(error.what(), HResultFromErrno(error.code().value()));
    }
}

std::string Document::Xml() const
{
    return detail::Serialise(m_Doc);
}

Node Document::Root() const
{
    return Node(xmlDocGetRootElement(m_Doc));
}

// The child is removed from its document's orphans, unlinked from any parent and, when it comes
// from another document, adopted into this one before being added. A second root element is
// refused, though appending the current root again is allowed. When the child came from another
// document, both documents are marked changed.
Node Document::AppendChild(Node child)
{
    if (!child)
        throw Error("AppendChild on the document with an empty node");
    if (child.Raw()->type == XML_ELEMENT_NODE && Root() && Root() != child)
        throw Error("the document already has a root element");
    Document* from = Of(child);
    if (from != nullptr)
        from->ForgetOrphan(child);
    xmlUnlinkNode(child.Raw());
    if (child.Raw()->doc != m_Doc
        && xmlDOMWrapAdoptNode(nullptr, child.Raw()->doc, child.Raw(), m_Doc, nullptr, 0) != 0)
        throw Error("cannot move a node into another document");
    xmlNode* added = xmlAddChild(reinterpret_cast<xmlNode*>(m_Doc), child.Raw());
    MarkChanged();
    if (from != nullptr && from != this)
        from->MarkChanged();
    return Node(added);
}

// Replaces the tree with an empty one, freeing every node and every orphan.
void Document::Clear()
{
    xmlDoc* fresh = xmlNewDoc(BAD_CAST "1.0");
    if (fresh == nullptr)
        throw Error("cannot create an XML document", static_cast<std::int32_t>(0x8007000Eu));
    Replace(fresh);
}

// The name must be a valid XML name. The element belongs to this document but has no parent, so it
// is recorded as an orphan and freed with the document if it is never attached.
Node Document::CreateElement(std::string_view name)
{
    std::string text(name);
    if (text.empty() || xmlValidateNameValue(BAD_CAST text.c_str()) == 0)
        throw Error("invalid element name '" + text + "'");
    xmlNode* node = xmlNewDocNode(m_Doc, nullptr, BAD_CAST text.c_str(), nullptr);
    if (node == nullptr)
        throw Error("cannot create element '" + text + "'", static_cast<std::int32_t>(0x8007000Eu));
    AdoptOrphan(Node(node));
    return Node(node);
}

// Unlike CreateElement, the target name is not validated here; only a null result from libxml2
// throws.
Node Document::CreateProcessingInstruction(std::string_view target, std::string_view data)
{
    std::string name(target);
    std::string content(data);
    xmlNode* node = xmlNewDocPI(m_Doc, BAD_CAST name.c_str(), BAD_CAST content.c_str());
    if (node == nullptr)
        throw Error("cannot create processing instruction '" + name + "'");
    AdoptOrphan(Node(node));
    return Node(node);
}

// Returns the first node the query finds, or an empty Node when it finds none.
Node Document::SelectSingleNode(std::string_view xpath, const Variables& variables) const
{
    auto found = detail::EvaluateXPath(m_Doc, nullptr, xpath, variables, 1);
    return found.empty() ? Node() : Node(found.front());
}

std::vector<Node> Document::SelectNodes(std::string_view xpath, const Variables& variables) const
{
    std::vector<Node> nodes;
    for (xmlNode* raw : detail::EvaluateXPath(m_Doc, nullptr, xpath, variables, 0))
        nodes.emplace_back(raw);
    return nodes;
}

// The stylesheet is compiled from a deep copy, and the transform then runs with the same string
// collecting its messages. A failure to compile or to run throws with the collected messages
// appended. The output becomes a new Document through Replace.
std::unique_ptr<Document> Document::Transform(const Document& stylesheet) const
{
    detail::EnsureInitialised();
    // libxslt takes ownership of the document it compiles, so give it a copy.
    std::unique_ptr<xmlDoc, DocDeleter> copy(xmlCopyDoc(stylesheet.m_Doc, 1));
    if (!copy)
        throw Error("cannot copy the stylesheet document");
    std::string errors;
    std::unique_ptr<xsltStylesheet, StylesheetDeleter> compiled;
    {
        // libxslt reports compile errors only through a process-wide handler.
        static std::mutex compileLock;
        // The lock serialises setting, using and clearing the process-wide handler, so two
        // compiles cannot collect messages into each other's string.
        std::lock_guard lock(compileLock);
        xsltSetGenericErrorFunc(&errors, CollectTransformError);
        compiled.reset(xsltParseStylesheetDoc(copy.get()));
        xsltSetGenericErrorFunc(nullptr, nullptr);
    }
    if (!compiled)
        throw Error("the stylesheet does not compile" + (errors.empty() ? std::string() : ": " + errors));
    copy.release();

    std::unique_ptr<xsltTransformContext, TransformDeleter> context(xsltNewTransformContext(compiled.get(), m_Doc));
    if (!context)
        throw Error("cannot create a transformation context");
    xsltSetTransformErrorFunc(context.get(), &errors, CollectTransformError);
    std::unique_ptr<xmlDoc, DocDeleter> output(xsltApplyStylesheetUser(compiled.get(), m_Doc, nullptr, nullptr, nullptr, context.get()));
    // The run counts as failed if libxslt returned no document or left the context in any state
    // other than OK.
    if (!output || context->state != XSLT_STATE_OK)
        throw Error("the transformation failed" + (errors.empty() ? std::string() : ": " + errors));

    auto result = std::make_unique<Document>();
    result->Replace(output.release());
    return result;
}

} // namespace xml
