#pragma once

#include "ItemMenu.h"

#include <QTreeWidget>

#include <memory>

class BItem;
class BTree;

namespace desktop {

// The full tree of folders and bookmarks (the library's tree control fill).
// Double-click or Enter on a bookmark asks to open it; the context menu asks
// for Property or Delete; dragging an item onto a folder (or onto empty space,
// the root) asks to move it. The view changes nothing in the tree itself.
class BookmarkTreeView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit BookmarkTreeView(QWidget* parent = nullptr);

    // Empties the view and fills it from `tree`.
    void Fill(BTree& tree);
    // The item object of the current item, or null.
    std::shared_ptr<BItem> CurrentObject() const;
    // Whether the context menu offers Property (once the host can show it).
    void EnablePropertyCommand(bool enable) { m_Menu.EnableProperty(enable); }
    // Edits through the view (context menu, drops) are offered only while on.
    void EnableEdits(bool enable) { m_Menu.EnableEdits(enable); }

signals:
    void OpenRequested(std::shared_ptr<BItem> item);
    void PropertyRequested(std::shared_ptr<BItem> item);
    void DeleteRequested(std::shared_ptr<BItem> item);
    // `item` dropped on `folder` (null: the root level).
    void MoveRequested(QTreeWidgetItem* item, QTreeWidgetItem* folder);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;

private:
    QTreeWidgetItem* DropFolder(const QPoint& at) const;

    ItemMenu m_Menu;
};

} // namespace desktop
