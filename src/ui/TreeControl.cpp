#include "ui/TreeControl.h"

#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "tree/BTree.h"
#include "ui/BImage.h"
#include "ui/detail/LazyItems.h"
#include "xml/Node.h"

#include <QTreeWidget>

#include <unordered_set>

namespace ui {
namespace {

class Filler
{
public:
    Filler(BTree& tree, bool foldersOnly, ItemKeeper keeper)
        : m_Tree(tree)
        , m_FoldersOnly(foldersOnly)
        , m_Entries(keeper == ItemKeeper::Control ? std::make_shared<detail::LazyItems>(tree) : nullptr)
    {
    }

    // Lists the root level and every folder's subtree depth first, each
    // level's folders (each followed by its subtree) before its bookmarks.
    // Walks with a stack of its own rather than recursion, so a deep tree
    // cannot exhaust the call stack. Only duplicate IDs can bring a folder up
    // twice (one repeating an ancestor's ID would make the walk endless): it
    // is shown once, where it first comes up; a folder with an empty ID (the
    // root's) is shown without children. The items are built detached from
    // the control, which then takes the top level in one step: a view would
    // otherwise be told of every single insert.
    void Fill(QList<QTreeWidgetItem*>& topLevel)
    {
        std::unordered_set<const void*> shown;
        std::vector<Level> levels;
        levels.push_back(Level { nullptr, std::string(), m_Tree.ChildFolders(""), 0 });
        xml::Node::PrefetchAttributes(levels.back().folders);
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next < level.folders.size()) {
                const xml::Node& node = level.folders[level.next++];
                if (!node || !shown.insert(node.Raw()).second)
                    continue;
                std::string id;
                // Joins its parent while it has no children: a parent is told
                // of each child's whole subtree when it takes it.
                QTreeWidgetItem* item = Make(node, tree::ItemKind::Folder, id);
                if (level.item != nullptr)
                    level.item->addChild(item);
                else
                    topLevel.append(item);
                if (!id.empty()) {
                    std::vector<xml::Node> folders = m_Tree.ChildFolders(id);
                    xml::Node::PrefetchAttributes(folders);
                    levels.push_back(Level { item, std::move(id), std::move(folders), 0 }); // `level` dangles now
                }
                continue;
            }
            if (!m_FoldersOnly)
                AddBookmarks(level, topLevel);
            levels.pop_back();
        }
    }

private:
    struct Level
    {
        QTreeWidgetItem* item;
        std::string id;
        std::vector<xml::Node> folders;
        std::size_t next = 0;
    };

    // A tree item for `node`; puts its ID into `id`.
    QTreeWidgetItem* Make(const xml::Node& node, tree::ItemKind kind, std::string& id)
    {
        const int image = kind == tree::ItemKind::Folder ? TreeControlItem::FolderImage : TreeControlItem::BookmarkImage;
        if (m_Entries) {
            const std::uint32_t entry = m_Entries->Add(node, kind, id, m_Name);
            return new TreeControlItem(m_Entries, entry, image,
                                       QString::fromUtf8(m_Name.data(), static_cast<qsizetype>(m_Name.size())));
        }
        // The tree keeps every fill's objects, so they are all made now.
        std::shared_ptr<BItem> object;
        if (kind == tree::ItemKind::Folder)
            object = std::make_shared<BFolder>(node);
        else
            object = std::make_shared<BBookmark>(node);
        id = object->ID();
        m_Tree.AddControlItem(object);
        return new TreeControlItem(std::move(object), image);
    }

    // Lists the bookmarks of `level` as the last children of its item (the
    // top level when it has none), all in one step: one at a time costs Qt a
    // list per item.
    void AddBookmarks(const Level& level, QList<QTreeWidgetItem*>& topLevel)
    {
        const std::vector<xml::Node> bookmarks = m_Tree.ChildBookmarks(level.id);
        xml::Node::PrefetchAttributes(bookmarks);
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<qsizetype>(bookmarks.size()));
        try {
            for (const xml::Node& node : bookmarks) {
                if (node)
                    items.append(Make(node, tree::ItemKind::Bookmark, m_Id));
            }
        } catch (...) {
            qDeleteAll(items); // not attached yet: nothing else owns them
            throw;
        }
        if (level.item != nullptr)
            level.item->addChildren(items);
        else
            topLevel.append(items);
    }

    BTree& m_Tree;
    bool m_FoldersOnly;
    std::shared_ptr<detail::LazyItems> m_Entries; // for objects made on demand
    std::string m_Id;
    std::string m_Name;
};

} // namespace

TreeControlItem::TreeControlItem(std::shared_ptr<BItem> item, int image)
    : QTreeWidgetItem(Type)
    , m_Item(std::move(item))
    , m_Image(image)
    , m_Text(QString::fromStdString(m_Item->Name()))
{
}

TreeControlItem::TreeControlItem(std::shared_ptr<const detail::LazyItems> entries, std::uint32_t entry, int image,
                                 QString name)
    : QTreeWidgetItem(Type)
    , m_Entries(std::move(entries))
    , m_Entry(entry)
    , m_Image(image)
    , m_Text(std::move(name))
{
}

const std::shared_ptr<BItem>& TreeControlItem::Item() const
{
    if (!m_Item && m_Entries)
        m_Item = m_Entries->Make(m_Entry);
    return m_Item;
}

QVariant TreeControlItem::data(int column, int role) const
{
    if (column == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return m_Text;
        case Qt::DecorationRole:
            return TreeImageList()[static_cast<std::size_t>(m_Image)];
        case ImageRole:
            return m_Image;
        case Qt::UserRole:
            return QVariant::fromValue(m_Item);
        default:
            break;
        }
    }
    return QTreeWidgetItem::data(column, role);
}

void TreeControlItem::setData(int column, int role, const QVariant& value)
{
    if (column != 0 || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        QTreeWidgetItem::setData(column, role, value);
        return;
    }
    QString text = value.toString();
    if (text == m_Text)
        return;
    m_Text = std::move(text);
    emitDataChanged();
}

const std::vector<QIcon>& TreeImageList()
{
    static const std::vector<QIcon> images { QIcon(BImage().ImgTreeBookmark()), QIcon(BImage().ImgTreeFolder()) };
    return images;
}

std::shared_ptr<BItem> TreeItemObject(const QTreeWidgetItem* item)
{
    if (item == nullptr)
        return nullptr;
    if (item->type() == TreeControlItem::Type)
        return static_cast<const TreeControlItem*>(item)->Item();
    return item->data(0, Qt::UserRole).value<std::shared_ptr<BItem>>();
}

void PopulateControl(BTree& tree, QTreeWidget& control, bool foldersOnly, ItemKeeper keeper)
{
    QList<QTreeWidgetItem*> topLevel;
    try {
        Filler(tree, foldersOnly, keeper).Fill(topLevel);
    } catch (...) {
        qDeleteAll(topLevel); // with their children: the control is left as it was
        throw;
    }
    control.addTopLevelItems(topLevel);
}

} // namespace ui
