/*
 * Decides whether a libxml2 subtree would come back unchanged after being written as text and
 * parsed again. ReadsBackAsItself walks the tree in pre-order and asks NodeReadsBack about each
 * node. Elements additionally have their namespaces checked through InScope and their attributes
 * through AttributesReadBack. Any node type other than element, text, CDATA, comment or processing
 * instruction fails.
 */
#include "xml/detail/ReadBack.h"

#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>

namespace xml::detail {
namespace {

bool Contains(const xmlChar* text, const char* part)
{
    return text != nullptr && std::strstr(reinterpret_cast<const char*>(text), part) != nullptr;
}

bool IsEmpty(const xmlChar* text)
{
    return text == nullptr || *text == 0;
}

// Whether `ns` is declared on `element` or one of its ancestors, or is the
// predefined xml namespace.
bool InScope(const xmlNode* element, const xmlNs* ns)
{
    // The xml prefix needs no declaration, but counts as in scope only when it is bound to its
    // predefined namespace URI.
    if (ns->prefix != nullptr && xmlStrEqual(ns->prefix, BAD_CAST "xml"))
        return xmlStrEqual(ns->href, XML_XML_NAMESPACE);
    // Climbs only through element ancestors, stopping at the document node; a match is by pointer
    // identity with a declaration, not by an equal URI.
    for (const xmlNode* at = element; at != nullptr && at->type == XML_ELEMENT_NODE; at = at->parent)
        for (const xmlNs* declared = at->nsDef; declared != nullptr; declared = declared->next)
            if (declared == ns)
                return true;
    return false;
}

bool AttributesReadBack(const xmlNode* element)
{
    for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        if (attribute->type != XML_ATTRIBUTE_NODE)
            return false;
        // An attribute takes no default namespace.
        if (attribute->ns != nullptr && (attribute->ns->prefix == nullptr || !InScope(element, attribute->ns)))
            return false;
        for (const xmlNode* part = attribute->children; part != nullptr; part = part->next)
            if (part->type != XML_TEXT_NODE)
                return false;
        // A parser rejects an attribute repeated with the same local name and namespace URI, so
        // each attribute is compared with every one before it.
        for (const xmlAttr* earlier = element->properties; earlier != attribute; earlier = earlier->next)
            if (xmlStrEqual(earlier->name, attribute->name)
                && xmlStrEqual(earlier->ns == nullptr ? nullptr : earlier->ns->href,
                               attribute->ns == nullptr ? nullptr : attribute->ns->href))
                return false;
    }
    return true;
}

bool NodeReadsBack(const xmlNode* node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
        if (node->ns != nullptr && !InScope(node, node->ns))
            return false;
        for (const xmlNs* declared = node->nsDef; declared != nullptr; declared = declared->next)
            if (declared->href == nullptr || (declared->prefix != nullptr && IsEmpty(declared->href)))
                return false;
        return AttributesReadBack(node);
    case XML_TEXT_NODE:
        // Text written without escaping would be read as markup; an empty text
        // is not read at all; neighbouring texts are read as one.
        return node->name == xmlStringText && !IsEmpty(node->content)
               && (node->prev == nullptr || node->prev->type != XML_TEXT_NODE);
    case XML_CDATA_SECTION_NODE:
        return !IsEmpty(node->content) && !Contains(node->content, "]]>");
    case XML_COMMENT_NODE: {
        if (node->content == nullptr)
            return true;
        const std::size_t length = std::strlen(reinterpret_cast<const char*>(node->content));
        // A comment may neither hold "--" nor end in "-", since the closing "-->" would then be
        // read wrongly.
        return !Contains(node->content, "--") && (length == 0 || node->content[length - 1] != '-');
    }
    case XML_PI_NODE:
        // A target of "xml" in any letter case would read back as an XML declaration.
        return !Contains(node->content, "?>") && xmlStrcasecmp(node->name, BAD_CAST "xml") != 0;
    default:
        return false;
    }
}

} // namespace

bool ReadsBackAsItself(const _xmlNode* top)
{
    // Iterative pre-order walk: trees can be deep.
    const xmlNode* node = top;
    while (node != nullptr) {
        if (!NodeReadsBack(node))
            return false;
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        // With no child to enter, climbs until some node has a next sibling, stopping at top so
        // that top's own siblings are never visited.
        while (node != top && node->next == nullptr)
            node = node->parent;
        node = node == top ? nullptr : node->next;
    }
    return true;
}

} // namespace xml::detail
