#include "tree/TreeIndex.h"

#include "xml/Document.h"

#include <libxml/tree.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace tree {
namespace {

constexpr ItemKind kKinds[] = { ItemKind::Folder, ItemKind::Bookmark };

// An element with this local name and no namespace: what an unprefixed XPath
// name test matches.
bool IsNamed(const xmlNode* node, const char* name)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns == nullptr
           && xmlStrEqual(node->name, BAD_CAST name);
}

bool IsContainer(const xmlNode* node, ItemKind kind)
{
    return IsNamed(node, ContainerName(kind)) && IsNamed(node->parent, "BookmarkTree");
}

// The kind whose element path can select `node`, if any.
std::optional<ItemKind> KindOf(const xmlNode* node)
{
    for (ItemKind kind : kKinds)
        if (IsNamed(node, ElementName(kind)) && IsContainer(node->parent, kind))
            return kind;
    return std::nullopt;
}

// Changing or removing such a node can change which containers exist.
bool ShapesTheIndex(const xmlNode* node)
{
    if (IsNamed(node, "BookmarkTree"))
        return true;
    for (ItemKind kind : kKinds)
        if (IsNamed(node, ContainerName(kind)))
            return true;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            return true;
    return false;
}

// The value of the namespace-less attribute ID, as @ID reads it.
std::optional<std::string> IdOf(xmlNode* node)
{
    xmlAttr* attribute = xmlHasNsProp(node, BAD_CAST "ID", nullptr);
    if (attribute == nullptr || attribute->type != XML_ATTRIBUTE_NODE)
        return std::nullopt;
    const xmlNode* text = attribute->children;
    if (text == nullptr)
        return std::string();
    // One text node is how values are held; read it without a copy by libxml2.
    if (text->next == nullptr && text->type == XML_TEXT_NODE)
        return std::string(text->content != nullptr ? reinterpret_cast<const char*>(text->content) : "");
    xmlChar* content = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
    std::string value = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return value;
}

} // namespace

const char* ElementName(ItemKind kind)
{
    return kind == ItemKind::Folder ? "Folder" : "Bookmark";
}

const char* ContainerName(ItemKind kind)
{
    return kind == ItemKind::Folder ? "Folders" : "Bookmarks";
}

std::string ContainerPath(ItemKind kind)
{
    return std::string("//BookmarkTree/") + ContainerName(kind);
}

std::string ElementPath(ItemKind kind, const std::string& id)
{
    return ContainerPath(kind) + "/" + ElementName(kind) + "[@ID='" + id + "']";
}

TreeIndex::TreeIndex(std::shared_ptr<xml::Document> document)
    : m_Document(std::move(document))
{
}

TreeIndex::~TreeIndex() = default;

void TreeIndex::Bind(std::shared_ptr<xml::Document> document)
{
    m_Document = std::move(document);
    m_Valid = false;
    m_MemoValid = false;
}

bool TreeIndex::Fresh() const
{
    return m_Document && m_Valid && m_Revision == m_Document->Revision();
}

void TreeIndex::Refresh()
{
    if (m_Document && !Fresh())
        Rebuild();
}

void TreeIndex::Accept()
{
    m_Valid = true;
    m_Revision = m_Document->Revision();
}

void TreeIndex::Rebuild()
{
    for (KindTable& table : m_Tables)
        table = KindTable();
    m_NextOrder = 0;
    m_MemoValid = false;

    // Pre-order walk over the elements: document order, as XPath answers.
    xmlNode* top = reinterpret_cast<xmlNode*>(m_Document->Raw());
    xmlNode* node = top->children;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            for (ItemKind kind : kKinds) {
                if (IsContainer(node, kind)) {
                    KindTable& table = Table(kind);
                    if (table.container == nullptr)
                        table.container = node;
                    ++table.containers;
                }
            }
            if (auto kind = KindOf(node))
                if (auto id = IdOf(node))
                    Add(*kind, std::move(*id), Slot { m_NextOrder++, node });
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == top)
                node = nullptr;
        }
        if (node != nullptr)
            node = node->next;
    }
    m_Valid = true;
    m_Revision = m_Document->Revision();
    ++m_Builds;
}

const TreeIndex::Slots* TreeIndex::Lookup(ItemKind kind, const std::string& id)
{
    if (m_MemoValid && m_MemoKind == kind && m_MemoId == id)
        return m_MemoSlots;
    const auto& byId = Table(kind).byId;
    auto found = byId.find(id);
    m_MemoSlots = found == byId.end() ? nullptr : &found->second;
    m_MemoKind = kind;
    m_MemoId = id;
    m_MemoValid = true;
    return m_MemoSlots;
}

void TreeIndex::Add(ItemKind kind, std::string id, Slot slot)
{
    m_MemoValid = false;
    auto [at, added] = Table(kind).byId.try_emplace(std::move(id), Slots { slot, {} });
    if (added)
        return;
    Slots& slots = at->second;
    if (slot.order < slots.first.order)
        std::swap(slot, slots.first);
    auto place = std::lower_bound(slots.more.begin(), slots.more.end(), slot.order,
                                  [](const Slot& s, std::uint64_t order) { return s.order < order; });
    slots.more.insert(place, slot);
}

bool TreeIndex::Drop(ItemKind kind, const std::string& id, _xmlNode* node, std::uint64_t& order)
{
    m_MemoValid = false;
    auto& byId = Table(kind).byId;
    auto found = byId.find(id);
    if (found == byId.end())
        return false;
    Slots& slots = found->second;
    if (slots.first.node == node) {
        order = slots.first.order;
        if (slots.more.empty()) {
            byId.erase(found);
        } else {
            slots.first = slots.more.front();
            slots.more.erase(slots.more.begin());
        }
        return true;
    }
    auto at = std::find_if(slots.more.begin(), slots.more.end(), [node](const Slot& s) { return s.node == node; });
    if (at == slots.more.end())
        return false;
    order = at->order;
    slots.more.erase(at);
    return true;
}

xml::Node TreeIndex::Find(ItemKind kind, const std::string& id)
{
    Refresh();
    if (!m_Document)
        return {};
    const Slots* slots = Lookup(kind, id);
    return slots == nullptr ? xml::Node() : xml::Node(slots->first.node);
}

std::size_t TreeIndex::Count(ItemKind kind, const std::string& id)
{
    Refresh();
    if (!m_Document)
        return 0;
    const Slots* slots = Lookup(kind, id);
    return slots == nullptr ? 0 : 1 + slots->more.size();
}

xml::Node TreeIndex::Container(ItemKind kind)
{
    Refresh();
    if (!m_Document)
        return {};
    return xml::Node(Table(kind).container);
}

namespace {

// What an element is indexed under before its attribute `name` changes: its
// kind and ID when `name` is "ID" and the index is true, else nothing.
std::pair<std::optional<ItemKind>, std::optional<std::string>> IdentityBeforeChange(bool fresh, std::string_view name,
                                                                                    xmlNode* raw)
{
    if (!fresh || name != "ID" || raw == nullptr)
        return {};
    std::optional<ItemKind> kind = KindOf(raw);
    if (!kind)
        return {};
    return { kind, IdOf(raw) };
}

} // namespace

// The mutators below share one pattern: note whether the index was true before
// the change, mark it invalid (so a throwing operation leaves it to be rebuilt),
// change the document, then fix the index and accept the new revision only
// when the change was fully understood.

void TreeIndex::SetAttribute(xml::Node element, std::string_view name, std::string_view value)
{
    const bool fresh = Fresh();
    m_Valid = false;
    xmlNode* raw = element.Raw();
    const auto [kind, oldId] = IdentityBeforeChange(fresh, name, raw);
    element.SetAttribute(name, value);
    if (!fresh)
        return;
    if (kind) {
        std::uint64_t order = 0;
        // An indexed element that had no ID has no known place in the order.
        if (!oldId || !Drop(*kind, *oldId, raw, order))
            return;
        Add(*kind, IdOf(raw).value_or(std::string()), Slot { order, raw });
    }
    Accept();
}

bool TreeIndex::RemoveAttribute(xml::Node element, std::string_view name)
{
    const bool fresh = Fresh();
    m_Valid = false;
    xmlNode* raw = element.Raw();
    const auto [kind, oldId] = IdentityBeforeChange(fresh, name, raw);
    const bool removed = element.RemoveAttribute(name);
    if (!fresh)
        return removed;
    if (kind && oldId) {
        std::uint64_t order = 0;
        if (!Drop(*kind, *oldId, raw, order))
            return removed;
    }
    Accept();
    return removed;
}

xml::Node TreeIndex::Append(xml::Node parent, xml::Node element)
{
    const bool fresh = Fresh();
    m_Valid = false;
    // An element that is moved rather than added leaves an old place behind.
    const bool wasLinked = element && element.Raw()->parent != nullptr;
    xml::Node appended = parent.AppendChild(element);
    if (!fresh || wasLinked)
        return appended;
    xmlNode* raw = appended.Raw();
    if (ShapesTheIndex(raw))
        return appended;
    if (auto kind = KindOf(raw)) {
        KindTable& table = Table(*kind);
        // With one container, its last child is last in document order too.
        if (table.containers != 1 || raw->parent != table.container)
            return appended;
        if (auto id = IdOf(raw))
            Add(*kind, std::move(*id), Slot { m_NextOrder++, raw });
    }
    Accept();
    return appended;
}

void TreeIndex::Remove(xml::Node parent, xml::Node element)
{
    const bool fresh = Fresh();
    m_Valid = false;
    xmlNode* raw = element.Raw();
    std::optional<ItemKind> kind;
    std::optional<std::string> id;
    bool shapes = false;
    if (fresh && raw != nullptr) {
        kind = KindOf(raw);
        if (kind)
            id = IdOf(raw);
        shapes = ShapesTheIndex(raw);
    }
    parent.RemoveChild(element);
    if (!fresh || shapes)
        return;
    if (kind && id) {
        std::uint64_t order = 0;
        if (!Drop(*kind, *id, raw, order))
            return;
    }
    Accept();
}

} // namespace tree
