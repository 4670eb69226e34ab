#include "xml/Document.h"

#include "platform/FileSystem.h"
#include "xml/XmlError.h"
#include "xml/detail/Library.h"
#include "xml/detail/Serialise.h"
#include "xml/detail/XPathQuery.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

namespace xml {
namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct ParserDeleter { void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); } };
struct DocDeleter { void operator()(xmlDoc* d) const { xmlFreeDoc(d); } };
struct StylesheetDeleter { void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); } };
struct TransformDeleter { void operator()(xsltTransformContext* t) const { xsltFreeTransformContext(t); } };

std::int32_t HResultFromErrno(int error)
{
    return static_cast<std::int32_t>(0x80070000u | (static_cast<unsigned>(error) & 0xFFFFu));
}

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

} // namespace

Document::Document()
{
    detail::EnsureInitialised();
    m_Doc = xmlNewDoc(BAD_CAST "1.0");
    if (m_Doc == nullptr)
        throw Error("cannot create an XML document", static_cast<std::int32_t>(0x8007000Eu));
    m_Doc->_private = this;
}

Document::~Document()
{
    FreeOrphans();
    xmlFreeDoc(m_Doc);
}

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

void Document::FreeOrphans()
{
    for (xmlNode* orphan : m_Orphans)
        if (orphan->parent == nullptr)
            xmlFreeNode(orphan);
    m_Orphans.clear();
}

void Document::Replace(_xmlDoc* fresh)
{
    FreeOrphans();
    xmlFreeDoc(m_Doc);
    m_Doc = fresh;
    m_Doc->_private = this;
    m_ParseErrorReason.clear();
    MarkChanged();
}

bool Document::Load(const std::string& path)
{
    std::string bytes;
    try {
        bytes = platform::ReadWholeFile(path);
    } catch (const std::system_error& error) {
        m_ParseErrorReason = error.code().message();
        return false;
    }
    return LoadXml(bytes);
}

bool Document::LoadXml(std::string_view text)
{
    detail::EnsureInitialised();
    std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xmlNewParserCtxt());
    if (!parser) {
        m_ParseErrorReason = "out of memory";
        return false;
    }
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        m_ParseErrorReason = "document too large";
        return false;
    }
    xmlDoc* fresh = xmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions);
    if (fresh == nullptr || !parser->wellFormed || xmlDocGetRootElement(fresh) == nullptr) {
        if (fresh != nullptr)
            xmlFreeDoc(fresh);
        m_ParseErrorReason = text.empty() ? std::string("the document is empty")
                                          : detail::DescribeError(xmlCtxtGetLastError(parser.get()));
        return false;
    }
    Replace(fresh);
    return true;
}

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

void Document::Clear()
{
    xmlDoc* fresh = xmlNewDoc(BAD_CAST "1.0");
    if (fresh == nullptr)
        throw Error("cannot create an XML document", static_cast<std::int32_t>(0x8007000Eu));
    Replace(fresh);
}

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
    if (!output || context->state != XSLT_STATE_OK)
        throw Error("the transformation failed" + (errors.empty() ? std::string() : ": " + errors));

    auto result = std::make_unique<Document>();
    result->Replace(output.release());
    return result;
}

} // namespace xml
