#pragma once

#include "xml/Variables.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;

namespace xml {

class Document;

// A non-owning handle to a node of a Document. It stays valid while the node
// belongs to a live Document (also after the node moved to another Document);
// Document::LoadXml/Load and the document's destruction invalidate it.
// Mutations count as changes of the owning Document (see Document::Revision).
class Node
{
public:
    Node() = default;
    explicit Node(_xmlNode* raw) : m_Raw(raw) {}

    explicit operator bool() const { return m_Raw != nullptr; }
    bool operator==(const Node& other) const { return m_Raw == other.m_Raw; }

    _xmlNode* Raw() const { return m_Raw; }
    bool IsElement() const;
    // The element, attribute or processing-instruction name; "" for others.
    std::string Name() const;

    // The attribute's value, or nullopt when the element has no such attribute.
    std::optional<std::string> Attribute(std::string_view name) const;
    // The attribute's value, or "" when it is missing.
    std::string AttributeText(std::string_view name) const;
    // AttributeText of each of `names` (at most 64) into the same place of
    // `values` (which must be as long), in one pass over the element's
    // attributes and reusing the strings' storage: cheaper than one call per
    // name when a reader wants several, or reads many elements.
    void AttributeTexts(std::span<const std::string_view> names, std::span<std::string> values) const;
    bool HasAttribute(std::string_view name) const;
    // A hint that the first `attributes` attributes of each of `elements` are
    // about to be read: asks for them from memory for all the elements at once,
    // so that the reads wait for one round of cache misses instead of one per
    // element. Reads nothing and changes nothing; any node may be passed.
    static void PrefetchAttributes(std::span<const Node> elements, std::size_t attributes = 2);
    // Sets (creating if needed) an attribute; the value is plain text, escaped on output.
    void SetAttribute(std::string_view name, std::string_view value);
    // Returns whether the attribute existed.
    bool RemoveAttribute(std::string_view name);

    // All text below this node (for an attribute: its value).
    std::string Text() const;
    // Replaces the node's content by one text node holding `text` verbatim.
    void SetText(std::string_view text);

    // Appends `child` (unlinked, or linked elsewhere, also in another Document) as
    // the last child; returns the appended node.
    Node AppendChild(Node child);
    // Unlinks `child`; it stays owned by its Document until appended again or
    // the Document ends. Throws xml::Error if `child` is not a child of this node.
    Node RemoveChild(Node child);
    // Puts `replacement` in the place of `old`; returns `old`, now unlinked.
    Node ReplaceChild(Node replacement, Node old);

    Node Parent() const;
    Node FirstChild() const;
    Node NextSibling() const;
    // The element children, in document order.
    std::vector<Node> ChildElements() const;

    // First node in document order matching `xpath` relative to this node, or
    // an empty Node. Throws xml::Error on a malformed expression.
    Node SelectSingleNode(std::string_view xpath, const Variables& variables = {}) const;
    // Every matching node, in document order.
    std::vector<Node> SelectNodes(std::string_view xpath, const Variables& variables = {}) const;

    // The node serialised as XML text, without declaration.
    std::string Xml() const;

private:
    _xmlNode* m_Raw = nullptr;
};

} // namespace xml
