#include "server/XmlInput.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

namespace server {
namespace {

struct ParserDeleter { void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); } };

std::string Describe(const xmlError* error)
{
    if (error == nullptr || error->message == nullptr)
        return "not well-formed XML";
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message + " (line " + std::to_string(error->line) + ")";
}

// Stops the parser at the start of a document type declaration, before any
// entity in it is declared, so no entity can ever be expanded.
void RefuseDocumentType(void* parser, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* context = static_cast<xmlParserCtxt*>(parser);
    *static_cast<bool*>(context->_private) = true;
    xmlStopParser(context);
}

bool IsBlank(const xmlChar* text)
{
    if (text == nullptr)
        return true;
    for (; *text != 0; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

// Counts, in one pass over the raw text, what makes the parser's work grow
// faster than its input: attributes of one start tag (each is checked against
// the others), namespace declarations (looked up for every prefixed name) and
// elements. Markup inside comments, CDATA sections and processing
// instructions is skipped as the parser would.
void CheckBudget(std::string_view text, const XmlInput::Limits& limits)
{
    std::size_t elements = 0;
    std::size_t declarations = 0;
    const std::size_t size = text.size();
    auto skipTo = [&](std::size_t from, std::string_view end) {
        std::size_t found = text.find(end, from);
        return found == std::string_view::npos ? size : found + end.size();
    };
    std::size_t at = 0;
    while (at < size) {
        at = text.find('<', at);
        if (at == std::string_view::npos || at + 1 >= size)
            break;
        const char next = text[at + 1];
        if (next == '!') {
            if (text.compare(at, 4, "<!--") == 0)
                at = skipTo(at + 4, "-->");
            else if (text.compare(at, 9, "<![CDATA[") == 0)
                at = skipTo(at + 9, "]]>");
            else
                at = skipTo(at + 2, ">");
            continue;
        }
        if (next == '?') {
            at = skipTo(at + 2, "?>");
            continue;
        }
        if (next == '/') {
            at = skipTo(at + 2, ">");
            continue;
        }
        if (++elements > limits.maxElements)
            throw XmlInputError("the document has more than " + std::to_string(limits.maxElements) + " elements");
        std::size_t attributes = 0;
        for (++at; at < size && text[at] != '>'; ++at) {
            const char c = text[at];
            if (c == '"' || c == '\'') {
                std::size_t close = text.find(c, at + 1);
                at = close == std::string_view::npos ? size - 1 : close;
                continue;
            }
            if (c != '=')
                continue;
            if (++attributes > limits.maxAttributes)
                throw XmlInputError("an element has more than " + std::to_string(limits.maxAttributes) + " attributes");
            // The attribute's name ends before the '=' (and any blanks).
            std::size_t end = at;
            while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n'))
                --end;
            std::size_t start = end;
            while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\t' && text[start - 1] != '\r' &&
                   text[start - 1] != '\n' && text[start - 1] != '<' && text[start - 1] != '"' && text[start - 1] != '\'')
                --start;
            const std::string_view name = text.substr(start, end - start);
            if ((name == "xmlns" || name.substr(0, 6) == "xmlns:") && ++declarations > limits.maxNamespaceDeclarations)
                throw XmlInputError("the document declares more than " + std::to_string(limits.maxNamespaceDeclarations) +
                                    " namespaces");
        }
        ++at;
    }
}

} // namespace

void XmlInput::DocDeleter::operator()(_xmlDoc* d) const { xmlFreeDoc(d); }

void XmlInput::EnsureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

XmlInput::XmlInput(std::string_view text) : XmlInput(text, Limits{}) {}

XmlInput::XmlInput(std::string_view text, const Limits& limits)
{
    EnsureInitialised();
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw XmlInputError("document too large");
    CheckBudget(text, limits);
    std::unique_ptr<xmlParserCtxt, ParserDeleter> context(xmlNewParserCtxt());
    if (!context)
        throw std::bad_alloc();
    // No XML_PARSE_NOENT, and a document type declaration stops the parser:
    // no entity is declared or expanded. NONET keeps the parser off the network.
    // XML_PARSE_HUGE lifts libxml2's 10 MB limit on one text node, which a
    // whole tree inside an envelope can pass; the size of the input is bounded
    // by the caller.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;
    bool documentType = false;
    context->_private = &documentType;
    context->sax->internalSubset = RefuseDocumentType;
    m_Doc.reset(xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr, options));
    // libxml2 can hand back a document cut short after an error it recovered
    // from (a text node over its limit, for one): any error refuses the input.
    if (documentType) {
        m_Doc.reset();
        throw XmlInputError("a document type declaration is not allowed");
    }
    const xmlError* error = xmlCtxtGetLastError(context.get());
    if (!m_Doc || !context->wellFormed || (error != nullptr && error->level >= XML_ERR_ERROR)) {
        m_Doc.reset();
        throw XmlInputError(Describe(error));
    }
    if (m_Doc->intSubset != nullptr || m_Doc->extSubset != nullptr)
        throw XmlInputError("a document type declaration is not allowed");
    if (xmlDocGetRootElement(m_Doc.get()) == nullptr)
        throw XmlInputError("the document has no element");
}

XmlInput::~XmlInput() = default;

_xmlNode* XmlInput::Root() const
{
    return xmlDocGetRootElement(m_Doc.get());
}

std::string_view XmlInput::LocalName(const _xmlNode* node)
{
    return node->name == nullptr ? std::string_view() : reinterpret_cast<const char*>(node->name);
}

std::string_view XmlInput::NamespaceUri(const _xmlNode* node)
{
    if (node->ns == nullptr || node->ns->href == nullptr)
        return {};
    return reinterpret_cast<const char*>(node->ns->href);
}

std::vector<_xmlNode*> XmlInput::Elements(const _xmlNode* node)
{
    std::vector<_xmlNode*> children;
    for (xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            children.push_back(child);
    return children;
}

bool XmlInput::HasText(const _xmlNode* node)
{
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        switch (child->type) {
        case XML_ELEMENT_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        case XML_TEXT_NODE:
            if (!IsBlank(child->content))
                return true;
            break;
        default:
            return true;
        }
    }
    return false;
}

std::string XmlInput::Text(const _xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    if (content == nullptr)
        return {};
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

bool XmlInput::Attribute(const _xmlNode* node, const char* name, const char* uri, std::string& value)
{
    xmlChar* raw = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(uri));
    if (raw == nullptr)
        return false;
    value = reinterpret_cast<const char*>(raw);
    xmlFree(raw);
    return true;
}

} // namespace server
