#include "xml/Node.h"

#include "xml/Document.h"
#include "xml/XmlError.h"
#include "xml/detail/Serialise.h"
#include "xml/detail/XmlChars.h"
#include "xml/detail/XPathQuery.h"

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace xml {
namespace {

std::string Str(std::string_view text) { return std::string(text); }

std::string TakeXmlString(xmlChar* text)
{
    if (text == nullptr)
        return {};
    std::string result(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return result;
}

void RequireNode(const Node& node, const char* operation)
{
    if (!node)
        throw Error(std::string(operation) + " on an empty node");
}

// Whether `name` is an XML Name. Plain ASCII names, by far the common case,
// are checked here; libxml2's UTF-8 walk is only needed for the rest.
bool IsXmlName(const std::string& name)
{
    if (name.empty())
        return false;
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80)
            return xmlValidateNameValue(BAD_CAST name.c_str()) != 0;
        if (!letter(c) && (i == 0 || !((c >= '0' && c <= '9') || c == '-' || c == '.')))
            return false;
    }
    return true;
}

void MarkChanged(xmlNode* node)
{
    if (Document* owner = Document::Of(Node(node)))
        owner->MarkChanged();
}

// Brings `child` under `parent`'s document, detached, ready to be linked.
void Detach(xmlNode* parent, xmlNode* child)
{
    Document* from = Document::Of(Node(child));
    Document* to = Document::Of(Node(parent));
    if (from != nullptr) {
        from->ForgetOrphan(Node(child));
        from->MarkChanged();
    }
    xmlUnlinkNode(child);
    if (child->doc != parent->doc) {
        if (xmlDOMWrapAdoptNode(nullptr, child->doc, child, parent->doc, parent, 0) != 0)
            throw Error("cannot move a node into another document");
    }
    if (to != nullptr)
        to->MarkChanged();
}

} // namespace

bool Node::IsElement() const
{
    return m_Raw != nullptr && m_Raw->type == XML_ELEMENT_NODE;
}

std::string Node::Name() const
{
    if (m_Raw == nullptr || m_Raw->name == nullptr)
        return {};
    switch (m_Raw->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
        return reinterpret_cast<const char*>(m_Raw->name);
    default:
        return {};
    }
}

namespace {

// Puts an attribute's value, as Node::Attribute reads it, into `value`.
void ReadValue(xmlAttr* attribute, std::string& value)
{
    // One text node is how a value is held; read it in place rather than
    // through a copy made by libxml2.
    const xmlNode* text = attribute->children;
    if (text != nullptr && text->next == nullptr && (text->type == XML_TEXT_NODE || text->type == XML_CDATA_SECTION_NODE))
        value.assign(text->content != nullptr ? reinterpret_cast<const char*>(text->content) : "");
    else
        value = TakeXmlString(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute)));
}

// Whether the attribute name `name` equals `wanted` (which holds no NUL).
bool NameIs(const xmlChar* name, std::string_view wanted)
{
    if (name == nullptr)
        return false;
    if (wanted.empty())
        return name[0] == 0;
    // Most names differ in their first letter: no call for those.
    return name[0] == static_cast<unsigned char>(wanted[0])
           && std::strncmp(reinterpret_cast<const char*>(name), wanted.data(), wanted.size()) == 0
           && name[wanted.size()] == 0;
}

} // namespace

void Node::AttributeTexts(std::span<const std::string_view> names, std::span<std::string> values) const
{
    if (values.size() != names.size() || names.size() > 64)
        throw Error("AttributeTexts needs one value per name, at most 64");
    for (std::string& value : values)
        value.clear();
    if (!IsElement() || names.empty())
        return;
    const std::uint64_t all = names.size() == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << names.size()) - 1;
    std::uint64_t found = 0;
    // The first attribute of a name answers, as in Attribute(), which reads a
    // name up to its first NUL. Only as many lengths as names are worked out:
    // readers call this once per element of large documents.
    std::size_t lengths[64];
    for (std::size_t i = 0; i < names.size(); ++i)
        lengths[i] = std::min(names[i].size(), names[i].find('\0'));
    for (xmlAttr* attribute = m_Raw->properties; attribute != nullptr && found != all; attribute = attribute->next) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::uint64_t bit = std::uint64_t(1) << i;
            if ((found & bit) == 0 && NameIs(attribute->name, names[i].substr(0, lengths[i]))) {
                found |= bit;
                ReadValue(attribute, values[i]);
            }
        }
    }
}

void Node::PrefetchAttributes(std::span<const Node> elements, std::size_t attributes)
{
    // Each pass follows the pointers that the one before asked for, so the
    // misses of one pass overlap one another: the elements, their attributes
    // one after the other, then the values' text nodes and their text. In
    // groups small enough to keep on the stack.
    constexpr std::size_t kGroup = 32;
    for (std::size_t first = 0; first < elements.size(); first += kGroup) {
        const std::span<const Node> group = elements.subspan(first, std::min(kGroup, elements.size() - first));
        for (const Node& element : group)
            if (element.m_Raw != nullptr)
                __builtin_prefetch(element.m_Raw);
        std::array<const xmlAttr*, kGroup> next;
        std::size_t count = 0;
        for (const Node& element : group)
            if (element.IsElement() && element.m_Raw->properties != nullptr) {
                __builtin_prefetch(element.m_Raw->properties);
                next[count++] = element.m_Raw->properties;
            }
        for (std::size_t round = 0; round < attributes && count != 0; ++round) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const xmlNode* text = next[i]->children;
                if (text != nullptr) {
                    __builtin_prefetch(text);
                    __builtin_prefetch(&text->content);
                }
                if (round + 1 < attributes && next[i]->next != nullptr) {
                    __builtin_prefetch(next[i]->next);
                    next[kept++] = next[i]->next;
                }
            }
            count = kept;
        }
    }
}

std::optional<std::string> Node::Attribute(std::string_view name) const
{
    if (!IsElement())
        return std::nullopt;
    // The first attribute of that name in any namespace, as xmlHasProp finds
    // it, without copying the name; a default from a DTD is no attribute here.
    xmlAttr* attribute = m_Raw->properties;
    while (attribute != nullptr && std::string_view(reinterpret_cast<const char*>(attribute->name)) != name)
        attribute = attribute->next;
    if (attribute == nullptr)
        return std::nullopt;
    // Nearly every value is one text node: read it in place rather than
    // through a copied buffer, since item objects read several attributes
    // each and views make them by the hundred thousand.
    const xmlNode* value = attribute->children;
    if (value == nullptr)
        return std::string();
    if (value->next == nullptr && value->type == XML_TEXT_NODE && value->content != nullptr)
        return std::string(reinterpret_cast<const char*>(value->content));
    return TakeXmlString(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute)));
}

std::string Node::AttributeText(std::string_view name) const
{
    return Attribute(name).value_or(std::string());
}

bool Node::HasAttribute(std::string_view name) const
{
    return IsElement() && xmlHasProp(m_Raw, BAD_CAST Str(name).c_str()) != nullptr;
}

void Node::SetAttribute(std::string_view name, std::string_view value)
{
    RequireNode(*this, "SetAttribute");
    if (!IsElement())
        throw Error("SetAttribute on a node that is not an element");
    // libxml2 takes any name and would write a document nobody can read back.
    const std::string key = Str(name);
    if (!IsXmlName(key))
        throw Error("invalid attribute name '" + key + "'");
    if (xmlSetProp(m_Raw, BAD_CAST key.c_str(), BAD_CAST detail::ValidXmlText(value).c_str()) == nullptr)
        throw Error("cannot set attribute '" + key + "'");
    MarkChanged(m_Raw);
}

bool Node::RemoveAttribute(std::string_view name)
{
    if (!IsElement())
        return false;
    xmlAttr* attribute = xmlHasProp(m_Raw, BAD_CAST Str(name).c_str());
    if (attribute == nullptr || attribute->type != XML_ATTRIBUTE_NODE)
        return false;
    xmlRemoveProp(attribute);
    MarkChanged(m_Raw);
    return true;
}

std::string Node::Text() const
{
    if (m_Raw == nullptr)
        return {};
    return TakeXmlString(xmlNodeGetContent(m_Raw));
}

void Node::SetText(std::string_view text)
{
    RequireNode(*this, "SetText");
    std::string value = detail::ValidXmlText(text);
    switch (m_Raw->type) {
    case XML_ATTRIBUTE_NODE:
        xmlSetProp(m_Raw->parent, m_Raw->name, BAD_CAST value.c_str());
        break;
    case XML_ELEMENT_NODE: {
        // Drop the old children first; a fresh text node keeps the value verbatim
        // (xmlNodeSetContent would read "&amp;" as an entity reference).
        xmlNodeSetContent(m_Raw, nullptr);
        if (!value.empty())
            xmlAddChild(m_Raw, xmlNewDocTextLen(m_Raw->doc, BAD_CAST value.data(), static_cast<int>(value.size())));
        break;
    }
    default:
        xmlNodeSetContent(m_Raw, nullptr);
        xmlNodeAddContentLen(m_Raw, BAD_CAST value.data(), static_cast<int>(value.size()));
        break;
    }
    MarkChanged(m_Raw);
}

Node Node::AppendChild(Node child)
{
    RequireNode(*this, "AppendChild");
    RequireNode(child, "AppendChild");
    if (child.m_Raw == m_Raw)
        throw Error("cannot append a node to itself");
    Detach(m_Raw, child.m_Raw);
    // xmlAddChild may merge a text node into its neighbour and free it.
    return Node(xmlAddChild(m_Raw, child.m_Raw));
}

Node Node::RemoveChild(Node child)
{
    RequireNode(*this, "RemoveChild");
    RequireNode(child, "RemoveChild");
    if (child.m_Raw->parent != m_Raw)
        throw Error("RemoveChild: the node is not a child of '" + Name() + "'");
    xmlUnlinkNode(child.m_Raw);
    if (Document* owner = Document::Of(child)) {
        owner->AdoptOrphan(child);
        owner->MarkChanged();
    }
    return child;
}

Node Node::ReplaceChild(Node replacement, Node old)
{
    RequireNode(*this, "ReplaceChild");
    RequireNode(replacement, "ReplaceChild");
    RequireNode(old, "ReplaceChild");
    if (old.m_Raw->parent != m_Raw)
        throw Error("ReplaceChild: the old node is not a child of '" + Name() + "'");
    if (replacement == old)
        return old;
    Detach(m_Raw, replacement.m_Raw);
    xmlReplaceNode(old.m_Raw, replacement.m_Raw);
    if (Document* owner = Document::Of(old))
        owner->AdoptOrphan(old);
    return old;
}

Node Node::Parent() const
{
    if (m_Raw == nullptr || m_Raw->parent == nullptr || m_Raw->parent->type == XML_DOCUMENT_NODE)
        return Node();
    return Node(m_Raw->parent);
}

Node Node::FirstChild() const
{
    return Node(m_Raw == nullptr ? nullptr : m_Raw->children);
}

Node Node::NextSibling() const
{
    return Node(m_Raw == nullptr ? nullptr : m_Raw->next);
}

std::vector<Node> Node::ChildElements() const
{
    std::vector<Node> elements;
    if (m_Raw == nullptr)
        return elements;
    for (xmlNode* child = m_Raw->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            elements.emplace_back(child);
    return elements;
}

Node Node::SelectSingleNode(std::string_view xpath, const Variables& variables) const
{
    RequireNode(*this, "SelectSingleNode");
    auto found = detail::EvaluateXPath(m_Raw->doc, m_Raw, xpath, variables, 1);
    return found.empty() ? Node() : Node(found.front());
}

std::vector<Node> Node::SelectNodes(std::string_view xpath, const Variables& variables) const
{
    RequireNode(*this, "SelectNodes");
    std::vector<Node> nodes;
    for (xmlNode* raw : detail::EvaluateXPath(m_Raw->doc, m_Raw, xpath, variables, 0))
        nodes.emplace_back(raw);
    return nodes;
}

std::string Node::Xml() const
{
    if (m_Raw == nullptr)
        return {};
    return detail::Serialise(m_Raw);
}

} // namespace xml
