#pragma once

#include "tree/TreeIndex.h"
#include "xml/Node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BItem;
class BTree;

namespace xml {
class Document;
}

namespace ui::detail {

// The folders and bookmarks one fill of a menu level or tree view listed, read
// only as far as showing them needs (ID and Name). Each becomes its item
// object (BFolder or BBookmark, all attributes read) only when asked for:
// making every object up front was most of the cost of a fill.
//
// An entry keeps its element's node, which is only good while the document is
// exactly as it was at the fill: any change may have freed it (a reload frees
// every node). So the document's revision is taken with the fill; while it is
// unchanged the node is read, and after a change the node is never touched:
// the element that now carries the entry's ID is looked up instead.
class LazyItems
{
public:
    // Entries of `tree`'s document as it is now.
    explicit LazyItems(const BTree& tree);

    // Lists `element` (of `kind`); reads its ID and Name into `id` and `name`,
    // reusing their storage. Returns the entry's index.
    std::uint32_t Add(xml::Node element, tree::ItemKind kind, std::string& id, std::string& name);
    std::size_t Size() const { return m_Entries.size(); }

    // A new item object for entry `index`, made from its element as it is now;
    // null when the document is gone or no longer holds an element of the
    // entry's kind with its ID. After a change of the document this looks the
    // ID up with a query over the document (the ID bound as a variable).
    std::shared_ptr<BItem> Make(std::uint32_t index) const;

private:
    struct Entry
    {
        xml::Node node;
        std::uint32_t idOffset;
        std::uint32_t idLength;
        tree::ItemKind kind;
    };

    std::weak_ptr<xml::Document> m_Document;
    std::uint64_t m_Revision = 0;
    std::vector<Entry> m_Entries;
    // The entries' IDs end to end: one allocation for all of them.
    std::string m_Ids;
};

} // namespace ui::detail
