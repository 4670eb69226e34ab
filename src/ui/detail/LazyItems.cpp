/*
 * Implements LazyItems. Add records each listed node with its kind and its ID in compact form, and
 * Make later turns an entry into a BFolder or BBookmark, trusting the stored node only while the
 * document's revision still matches the one read at construction.
 */
#include "ui/detail/LazyItems.h"

#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <array>
#include <string_view>

namespace ui::detail {

// When the document is already gone, the revision stays 0 and Make returns null for every entry.
LazyItems::LazyItems(const BTree& tree)
    : m_Document(tree.GetDOM())
{
    if (auto document = m_Document.lock())
        m_Revision = document->Revision();
}

// The ID's bytes are appended to m_Ids at offset m_Ids.size(). Example: a first ID 'a1' gets
// offset 0 and length 2, and a second 'b22' gets offset 2 and length 3.
std::uint32_t LazyItems::Add(xml::Node element, tree::ItemKind kind, std::string& id, std::string& name)
{
    static constexpr std::array<std::string_view, 2> names { "ID", "Name" };
    std::array<std::string, 2> values { std::move(id), std::move(name) };
    element.AttributeTexts(names, values);
    id = std::move(values[0]);
    name = std::move(values[1]);
    const auto index = static_cast<std::uint32_t>(m_Entries.size());
    m_Entries.push_back(Entry { element, static_cast<std::uint32_t>(m_Ids.size()), static_cast<std::uint32_t>(id.size()), kind });
    m_Ids += id;
    return index;
}

std::shared_ptr<BItem> LazyItems::Make(std::uint32_t index) const
{
    const std::shared_ptr<xml::Document> document = m_Document.lock();
    if (!document || index >= m_Entries.size())
        return nullptr;
    const Entry& entry = m_Entries[index];
    xml::Node element = entry.node;
    // The ID is bound as $id rather than pasted into the path, so quotes in an ID cannot change
    // the query.
    if (document->Revision() != m_Revision) {
        const std::string_view id(m_Ids.data() + entry.idOffset, entry.idLength);
        element = document->SelectSingleNode(entry.kind == tree::ItemKind::Folder
                                                 ? "//BookmarkTree/Folders/Folder[@ID=$id]"
                                                 : "//BookmarkTree/Bookmarks/Bookmark[@ID=$id]",
                                             { { "id", id } });
        if (!element)
            return nullptr;
    }
    if (entry.kind == tree::ItemKind::Folder)
        return std::make_shared<BFolder>(element);
    return std::make_shared<BBookmark>(element);
}

} // namespace ui::detail
