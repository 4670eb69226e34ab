/*
 * Indexes a libxml2-backed bookmark-tree document so that ID lookups, children-by-ParentID queries
 * and container lookups need no scan. Rebuild walks the whole document in order and numbers each
 * Folder or Bookmark element that sits in its Folders or Bookmarks container under a BookmarkTree
 * element. It fills per-kind maps by ID and by ParentID. Every public query first calls Refresh,
 * which rebuilds when the index is invalid or the document's revision has moved. The mutators edit
 * through xml::Node, patch the maps in place and call Accept; a case they cannot patch cheaply
 * leaves m_Valid false, so the next query rebuilds.
 */
#include "tree/TreeIndex.h"

#include "xml/Document.h"

#include <libxml/tree.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace tree {
namespace {

// The fixed order in which every loop tries the kinds; Rebuild tests each element against both
// kinds' containers.
constexpr ItemKind kKinds[] = { ItemKind::Folder, ItemKind::Bookmark };

// An element with this local name and no namespace: what an unprefixed XPath
// name test matches.
bool IsNamed(const xmlNode* node, const char* name)
{
    // The namespace check also keeps out elements under a default namespace declaration, since
    // libxml2 gives those a non-null ns.
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns == nullptr
           && xmlStrEqual(node->name, BAD_CAST name);
}

bool IsContainer(const xmlNode* node, ItemKind kind)
{
    // The parent of the document's root element is the document node, which IsNamed rejects, so
    // BookmarkTree must be an element itself; it may sit at any depth, as // allows.
    return IsNamed(node, ContainerName(kind)) && IsNamed(node->parent, "BookmarkTree");
}

// The kind whose element path can select `node`, if any.
std::optional<ItemKind> KindOf(const xmlNode* node)
{
    // Example: a Folder inside Folders inside BookmarkTree is a Folder item, while a Folder placed
    // directly in Bookmarks matches no kind and stays out of the index.
    for (ItemKind kind : kKinds)
        if (IsNamed(node, ElementName(kind)) && IsContainer(node->parent, kind))
            return kind;
    return std::nullopt;
}

// Changing or removing such a node can change which containers exist.
bool ShapesTheIndex(const xmlNode* node)
{
    // True for BookmarkTree, for Folders or Bookmarks wherever they sit, and for any element with
    // element children. Adding or removing such a subtree can add or drop containers or items
    // below it, so the mutators leave the index for a rebuild instead of walking the subtree.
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

// The value of the namespace-less attribute `name`, as @name reads it.
std::optional<std::string> AttributeOf(xmlNode* node, const char* name)
{
    // With a null namespace only an unqualified attribute matches; a value defaulted by a DTD
    // comes back as a declaration node, which the type check treats as no attribute.
    xmlAttr* attribute = xmlHasNsProp(node, BAD_CAST name, nullptr);
    if (attribute == nullptr || attribute->type != XML_ATTRIBUTE_NODE)
        return std::nullopt;
    const xmlNode* text = attribute->children;
    // An attribute that is present but has no children reads as "", which differs from a missing
    // one: an element with ID="" is still indexed under "".
    if (text == nullptr)
        return std::string();
    // One text node is how values are held; read it without a copy by libxml2.
    if (text->next == nullptr && text->type == XML_TEXT_NODE)
        return std::string(text->content != nullptr ? reinterpret_cast<const char*>(text->content) : "");
    // Several children (text and entity references) are joined by libxml2; the buffer is owned
    // here and is freed right after the copy.
    xmlChar* content = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
    std::string value = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return value;
}

std::optional<std::string> IdOf(xmlNode* node)
{
    return AttributeOf(node, "ID");
}

std::optional<std::string> ParentOf(xmlNode* node)
{
    return AttributeOf(node, "ParentID");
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

// The tables and m_Revision stay as they are: clearing m_Valid alone makes the next Refresh
// rebuild, and the memo is dropped because it points into the old tables.
void TreeIndex::Bind(std::shared_ptr<xml::Document> document)
{
    m_Document = std::move(document);
    m_Valid = false;
    m_MemoValid = false;
}

// Both checks are needed: m_Valid catches a mutator that gave up, or a Bind, and the revision
// catches changes made outside this class.
bool TreeIndex::Fresh() const
{
    return m_Document && m_Valid && m_Revision == m_Document->Revision();
}

void TreeIndex::Refresh()
{
    if (m_Document && !Fresh())
        Rebuild();
}

// Adopts whatever revision the document has now, so it must run only once the maps match the
// change just made.
void TreeIndex::Accept()
{
    m_Valid = true;
    m_Revision = m_Document->Revision();
}

void TreeIndex::Rebuild()
{
    // Order numbers restart at zero, so no order kept from an earlier build means anything
    // afterwards.
    for (KindTable& table : m_Tables)
        table = KindTable();
    m_NextOrder = 0;
    m_MemoValid = false;

    // Pre-order walk over the elements: document order, as XPath answers.
    xmlNode* top = reinterpret_cast<xmlNode*>(m_Document->Raw());
    // top is the document node. The walk ends when climbing back reaches it, so it needs no stack
    // or recursion at any depth.
    xmlNode* node = top->children;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            for (ItemKind kind : kKinds) {
                if (IsContainer(node, kind)) {
                    KindTable& table = Table(kind);
                    // All containers are counted but only the first in document order is kept;
                    // Append relies on the count being exactly one.
                    if (table.container == nullptr)
                        table.container = node;
                    ++table.containers;
                }
            }
            // Every indexed element gets an order number, even one without an ID, so that it keeps
            // its place among its siblings.
            if (auto kind = KindOf(node)) {
                const Slot slot { m_NextOrder++, node };
                if (auto id = IdOf(node))
                    Add(*kind, std::move(*id), slot);
                // The walk is in document order, so appending keeps each list sorted.
                Siblings(*kind, ParentOf(node)).push_back(slot);
            }
            // Only element nodes are descended into; the children of any other node type are
            // skipped.
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        // Climbs until an ancestor has a next sibling. Example: after the last Bookmark of the
        // last container, the loop climbs through Bookmarks and BookmarkTree to top and the walk
        // ends.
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
    // The memo is a pointer into byId. unordered_map keeps element addresses across rehashing but
    // not across erase, which is why Add, Drop, Rebuild and Bind all clear m_MemoValid.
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
    // A new ID costs one map entry and no vector allocation; only a duplicate goes on below.
    auto [at, added] = Table(kind).byId.try_emplace(std::move(id), Slots { slot, {} });
    if (added)
        return;
    Slots& slots = at->second;
    // Keeps first the earliest. With first at order 5 and a new slot at order 2, they swap, and
    // the slot at 5 is then inserted into more.
    if (slot.order < slots.first.order)
        std::swap(slot, slots.first);
    // Inserting at lower_bound keeps more sorted, so more.front() is always the next earliest
    // duplicate.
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
    // Promoting more.front() keeps first the earliest element left. The entry is erased once no
    // duplicate remains, so Find and Count then see the ID as absent.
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

TreeIndex::SlotList& TreeIndex::Siblings(ItemKind kind, const std::optional<std::string>& parent)
{
    KindTable& table = Table(kind);
    // operator[] creates an empty list for a ParentID not seen before; DropChild erases lists that
    // become empty again.
    return parent ? table.byParent[*parent] : table.roots;
}

bool TreeIndex::DropChild(ItemKind kind, const std::optional<std::string>& parent, _xmlNode* node,
                          std::uint64_t& order)
{
    KindTable& table = Table(kind);
    SlotList* list = &table.roots;
    if (parent) {
        auto found = table.byParent.find(*parent);
        if (found == table.byParent.end())
            return false;
        list = &found->second;
    }
    auto at = std::find_if(list->begin(), list->end(), [node](const Slot& s) { return s.node == node; });
    if (at == list->end())
        return false;
    order = at->order;
    list->erase(at);
    // roots is a plain member and is never erased; a ParentID list is dropped once empty, so
    // byParent holds no empty entries.
    if (parent && list->empty())
        table.byParent.erase(*parent);
    return true;
}

void TreeIndex::AddChild(ItemKind kind, const std::optional<std::string>& parent, Slot slot)
{
    SlotList& list = Siblings(kind, parent);
    // Inserting by the kept order puts an element at its document position among its new siblings:
    // orders 1, 4, 9 plus a slot at 6 give 1, 4, 6, 9.
    auto place = std::lower_bound(list.begin(), list.end(), slot.order,
                                  [](const Slot& s, std::uint64_t order) { return s.order < order; });
    list.insert(place, slot);
}

std::vector<xml::Node> TreeIndex::Children(ItemKind kind, const std::string* parentID)
{
    Refresh();
    std::vector<xml::Node> children;
    if (!m_Document)
        return children;
    const KindTable& table = Table(kind);
    const SlotList* list = &table.roots;
    if (parentID != nullptr) {
        auto found = table.byParent.find(*parentID);
        if (found == table.byParent.end())
            return children;
        list = &found->second;
    }
    // The nodes are copied out, so the answer does not share the internal list that later mutators
    // change.
    children.reserve(list->size());
    for (const Slot& slot : *list)
        children.emplace_back(slot.node);
    return children;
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
    // One for first plus each duplicate, so a count above one means the ID is not unique within
    // this kind.
    return slots == nullptr ? 0 : 1 + slots->more.size();
}

xml::Node TreeIndex::Container(ItemKind kind)
{
    Refresh();
    if (!m_Document)
        return {};
    // The pointer is null when the document has no container of this kind, which yields an empty
    // node.
    return xml::Node(Table(kind).container);
}

namespace {

// What an element is indexed under before its attribute `name` changes: its
// kind and ID when `name` is "ID" and the index is true, else nothing.
std::pair<std::optional<ItemKind>, std::optional<std::string>> IdentityBeforeChange(bool fresh, std::string_view name,
                                                                                    xmlNode* raw)
{
    // Only the ID attribute of an element that KindOf accepts affects byId, and the old ID has to
    // be read before the document changes.
    if (!fresh || name != "ID" || raw == nullptr)
        return {};
    std::optional<ItemKind> kind = KindOf(raw);
    if (!kind)
        return {};
    return { kind, IdOf(raw) };
}

// Where an element is listed as a child before its attribute `name` changes:
// its kind and ParentID when `name` is "ParentID" and the index is true.
std::pair<std::optional<ItemKind>, std::optional<std::string>> PlacementBeforeChange(bool fresh,
                                                                                     std::string_view name,
                                                                                     xmlNode* raw)
{
    if (!fresh || name != "ParentID" || raw == nullptr)
        return {};
    std::optional<ItemKind> kind = KindOf(raw);
    if (!kind)
        return {};
    return { kind, ParentOf(raw) };
}

} // namespace

// The mutators below share one pattern: note whether the index was true before
// the change, mark it invalid (so a throwing operation leaves it to be rebuilt),
// change the document, then fix the index and accept the new revision only
// when the change was fully understood.

void TreeIndex::SetAttribute(xml::Node element, std::string_view name, std::string_view value)
{
    // Taken before the change: once the document's revision moves, Fresh() can no longer tell
    // whether the maps matched the old state.
    const bool fresh = Fresh();
    // Cleared first so that if element.SetAttribute throws, the index is rebuilt instead of
    // trusted.
    m_Valid = false;
    xmlNode* raw = element.Raw();
    // At most one of the two pairs is filled. Any other attribute name changes nothing indexed and
    // goes straight to Accept.
    const auto [kind, oldId] = IdentityBeforeChange(fresh, name, raw);
    const auto [parentKind, oldParent] = PlacementBeforeChange(fresh, name, raw);
    element.SetAttribute(name, value);
    if (!fresh)
        return;
    if (kind) {
        std::uint64_t order = 0;
        // An indexed element that had no ID has no known place in the order.
        if (!oldId || !Drop(*kind, *oldId, raw, order))
            return;
        // The element keeps its order, and so its document position, under the new ID; after the
        // set, IdOf finds the value just written.
        Add(*kind, IdOf(raw).value_or(std::string()), Slot { order, raw });
    }
    // Example: changing ParentID from "a" to "b" moves the element from byParent["a"] to
    // byParent["b"] with the same order; if it is missing from the old list, the index is left for
    // a rebuild.
    if (parentKind && !MoveChild(*parentKind, oldParent, raw))
        return;
    Accept();
}

bool TreeIndex::RemoveAttribute(xml::Node element, std::string_view name)
{
    const bool fresh = Fresh();
    m_Valid = false;
    xmlNode* raw = element.Raw();
    const auto [kind, oldId] = IdentityBeforeChange(fresh, name, raw);
    const auto [parentKind, oldParent] = PlacementBeforeChange(fresh, name, raw);
    const bool removed = element.RemoveAttribute(name);
    if (!fresh)
        return removed;
    // Removing ID only drops the byId entry, and the element stays in its children list. When
    // there was no such attribute, removed is false, nothing is dropped and Accept still runs.
    if (kind && oldId) {
        std::uint64_t order = 0;
        if (!Drop(*kind, *oldId, raw, order))
            return removed;
    }
    // Removing ParentID moves the element into roots, because ParentOf then finds nothing.
    if (parentKind && !MoveChild(*parentKind, oldParent, raw))
        return removed;
    Accept();
    return removed;
}

bool TreeIndex::MoveChild(ItemKind kind, const std::optional<std::string>& oldParent, _xmlNode* node)
{
    std::uint64_t order = 0;
    // The order is taken from the old list and reused, so the element keeps its document position.
    if (!DropChild(kind, oldParent, node, order))
        return false;
    AddChild(kind, ParentOf(node), Slot { order, node });
    return true;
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
    // An element with element children goes to a rebuild, since its descendants would need numbers
    // as well.
    if (ShapesTheIndex(raw))
        return appended;
    // An element that KindOf rejects changes nothing indexed and goes straight to Accept.
    if (auto kind = KindOf(raw)) {
        KindTable& table = Table(*kind);
        // With one container, its last child is last in document order too.
        if (table.containers != 1 || raw->parent != table.container)
            return appended;
        // m_NextOrder is above every order handed out so far, so push_back keeps both lists
        // sorted.
        const Slot slot { m_NextOrder++, raw };
        if (auto id = IdOf(raw))
            Add(*kind, std::move(*id), slot);
        Siblings(*kind, ParentOf(raw)).push_back(slot);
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
    std::optional<std::string> placement;
    bool shapes = false;
    // Kind, ID, ParentID and shape are read before unlinking: once detached, the element has no
    // parent, and KindOf would no longer recognise it.
    if (fresh && raw != nullptr) {
        kind = KindOf(raw);
        if (kind) {
            id = IdOf(raw);
            placement = ParentOf(raw);
        }
        shapes = ShapesTheIndex(raw);
    }
    parent.RemoveChild(element);
    // A removed container, BookmarkTree or element with element children may leave nodes in the
    // maps that this method does not look for; the rebuild clears them before any lookup can hand
    // them out.
    if (!fresh || shapes)
        return;
    if (kind && id) {
        std::uint64_t order = 0;
        if (!Drop(*kind, *id, raw, order))
            return;
    }
    if (kind) {
        std::uint64_t order = 0;
        // A node missing from its children list leaves the index for a rebuild rather than
        // accepting maps that do not match the document.
        if (!DropChild(*kind, placement, raw, order))
            return;
    }
    Accept();
}

} // namespace tree
