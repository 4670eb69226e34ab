#pragma once

#include <QIcon>
#include <QTreeWidgetItem>

#include <cstdint>
#include <memory>
#include <vector>

class BItem;
class BTree;
class QTreeWidget;

namespace ui {
namespace detail {
class LazyItems;
}

// Who keeps the item objects that a fill makes.
enum class ItemKeeper
{
    // The tree's control item array: they live until the tree is destroyed, so
    // every fill adds to it (for a host's own long-lived views).
    Tree,
    // The tree items themselves: they go with the control (for dialogs, so that
    // opening one many times in a long-lived host does not grow memory). Each
    // is made from the tree when its item is first asked for it, so a fill
    // reads only what it shows.
    Control,
};

// A tree view item showing a folder or bookmark of a BTree: text = its Name,
// the item object as data, image index 1 (folder) or 0 (bookmark).
class TreeControlItem : public QTreeWidgetItem
{
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 7002;
    // The image index of the item (Qt::UserRole + 1 through data()).
    static constexpr int ImageRole = Qt::UserRole + 1;
    static constexpr int BookmarkImage = 0;
    static constexpr int FolderImage = 1;

    TreeControlItem(std::shared_ptr<BItem> item, int image);
    // An item whose object is made from entry `entry` of `entries` when first
    // asked for; `name` is the text it shows.
    TreeControlItem(std::shared_ptr<const detail::LazyItems> entries, std::uint32_t entry, int image, QString name);

    // The item object, the same one on every call; null only for an item
    // made on demand whose element has left the tree before it was asked for.
    const std::shared_ptr<BItem>& Item() const;
    int Image() const { return m_Image; }

    // Adds the icon of the image index (Qt::DecorationRole), the image index
    // (ImageRole) and the item object (Qt::UserRole, a std::shared_ptr<BItem>).
    // The text of column 0 (display and edit role) is kept by this item.
    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

private:
    mutable std::shared_ptr<BItem> m_Item;
    std::shared_ptr<const detail::LazyItems> m_Entries;
    std::uint32_t m_Entry = 0;
    int m_Image;
    // Column 0's text lives here rather than in the base's per-column tables:
    // filling a view makes one item per folder and bookmark, and those tables
    // cost two allocations and a variant each.
    QString m_Text;
};

// The tree views' image list: bookmark image (7012) at index 0, folder image
// (7013) at index 1. Made once per process.
const std::vector<QIcon>& TreeImageList();

// The item object a tree item carries, or null for an item that carries none.
std::shared_ptr<BItem> TreeItemObject(const QTreeWidgetItem* item);

// Fills `control` from the tree's root: each level lists its folders, each
// followed by its whole subtree, then (unless `foldersOnly`) its bookmarks, in
// document order, as the last children of the control's items; nothing is
// expanded or sorted. Reads the tree through its children lookup, so the fill
// is linear in the tree's size and no identifier reaches a query text. Items
// already in the control stay. `keeper` says who keeps the item objects.
void PopulateControl(BTree& tree, QTreeWidget& control, bool foldersOnly, ItemKeeper keeper = ItemKeeper::Tree);

} // namespace ui

Q_DECLARE_METATYPE(std::shared_ptr<BItem>)
