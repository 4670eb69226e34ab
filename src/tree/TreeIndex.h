#pragma once

#include "xml/Node.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct _xmlNode;

namespace xml {
class Document;
}

namespace tree {

// The two element kinds of a tree-shaped document (the tree and the receipt).
enum class ItemKind
{
    Folder,
    Bookmark,
};

// "Folder" or "Bookmark": the element name of a kind.
const char* ElementName(ItemKind kind);
// "Folders" or "Bookmarks": the element name of the kind's container.
const char* ContainerName(ItemKind kind);
// "//BookmarkTree/Folders" or "//BookmarkTree/Bookmarks", for messages.
std::string ContainerPath(ItemKind kind);
// "//BookmarkTree/Folders/Folder[@ID='<id>']" and the like, for messages only:
// lookups never run this text as a query.
std::string ElementPath(ItemKind kind, const std::string& id);

// Answers "//BookmarkTree/Folders/Folder[@ID=$id]" (and the Bookmarks form),
// "//BookmarkTree/Folders", and the children queries
// "//BookmarkTree/Folders/Folder[@ParentID=$id]" and "...Folder[not(@ParentID)]"
// without scanning the document: maps from (kind, ID) and from (kind, ParentID)
// to the matching elements in document order, and the first container of each
// kind.
//
// The index is true as long as every change of the document is either made
// through the mutators below or detected through xml::Document::Revision(): a
// change made anywhere else (a host editing the document it got from the tree,
// a whole-document reload) makes the next lookup rebuild the index, so a
// lookup never hands out a removed or freed node.
class TreeIndex
{
public:
    // An index over `document` (may be null: every lookup then finds nothing).
    explicit TreeIndex(std::shared_ptr<xml::Document> document = nullptr);
    ~TreeIndex();
    TreeIndex(const TreeIndex&) = delete;
    TreeIndex& operator=(const TreeIndex&) = delete;

    // Points the index at another document; the next lookup builds it.
    void Bind(std::shared_ptr<xml::Document> document);
    const std::shared_ptr<xml::Document>& Document() const { return m_Document; }

    // The first element in document order of `kind` whose ID attribute equals
    // `id` (compared exactly), or an empty node.
    xml::Node Find(ItemKind kind, const std::string& id);
    // How many elements of `kind` carry the ID `id`.
    std::size_t Count(ItemKind kind, const std::string& id);
    // The first container element of `kind` in document order, or an empty node.
    xml::Node Container(ItemKind kind);
    // The elements of `kind` whose ParentID attribute equals `*parentID`
    // (compared exactly), or that have no ParentID when `parentID` is null; in
    // document order. Valid until the next change of the document.
    std::vector<xml::Node> Children(ItemKind kind, const std::string* parentID);

    // Mutators of the bound document. Each does what the xml::Node operation of
    // the same name does (and throws what it throws), then brings the index up
    // to date; where that would take a scan, the index is marked for a rebuild.
    void SetAttribute(xml::Node element, std::string_view name, std::string_view value);
    bool RemoveAttribute(xml::Node element, std::string_view name);
    // Appends `element` as the last child of `parent`; returns the appended node.
    xml::Node Append(xml::Node parent, xml::Node element);
    // Unlinks `element` from `parent` (xml::Node::RemoveChild).
    void Remove(xml::Node parent, xml::Node element);

    // How many times the index was built from the document; for tests and
    // benchmarks that check that edits do not rescan.
    std::uint64_t Builds() const { return m_Builds; }

private:
    struct Slot
    {
        std::uint64_t order;
        _xmlNode* node;
    };
    // The elements sharing one ID in document order: almost always just
    // `first`, so that one is kept without a further allocation.
    struct Slots
    {
        Slot first;
        std::vector<Slot> more;
    };
    // Slots sorted by order.
    using SlotList = std::vector<Slot>;
    struct KindTable
    {
        std::unordered_map<std::string, Slots> byId;
        // Children by ParentID; `roots` holds those without one.
        std::unordered_map<std::string, SlotList> byParent;
        SlotList roots;
        _xmlNode* container = nullptr;
        std::size_t containers = 0;
    };

    bool Fresh() const;
    void Refresh();
    void Rebuild();
    void Accept();
    KindTable& Table(ItemKind kind) { return m_Tables[static_cast<int>(kind)]; }

    // The slots of `id`, or null. Remembers the last answer: an edit asks for
    // the same ID several times in a row (receipt step, then tree step).
    const Slots* Lookup(ItemKind kind, const std::string& id);
    void Add(ItemKind kind, std::string id, Slot slot);
    // Removes `node` from the slots of `id`; returns its order, or false when it was not there.
    bool Drop(ItemKind kind, const std::string& id, _xmlNode* node, std::uint64_t& order);
    // The children list `node` belongs in by its ParentID `parent`.
    SlotList& Siblings(ItemKind kind, const std::optional<std::string>& parent);
    // Removes `node` from the children list of `parent`; returns its order, or
    // false when it was not there.
    bool DropChild(ItemKind kind, const std::optional<std::string>& parent, _xmlNode* node, std::uint64_t& order);
    void AddChild(ItemKind kind, const std::optional<std::string>& parent, Slot slot);
    // Moves `node` from the list of `oldParent` to that of its ParentID now.
    bool MoveChild(ItemKind kind, const std::optional<std::string>& oldParent, _xmlNode* node);

    std::shared_ptr<xml::Document> m_Document;
    KindTable m_Tables[2];
    bool m_Valid = false;
    std::uint64_t m_Revision = 0;
    std::uint64_t m_NextOrder = 0;
    std::uint64_t m_Builds = 0;
    // The last Lookup; forgotten by every change of the maps.
    bool m_MemoValid = false;
    ItemKind m_MemoKind = ItemKind::Folder;
    std::string m_MemoId;
    const Slots* m_MemoSlots = nullptr;
};

} // namespace tree
