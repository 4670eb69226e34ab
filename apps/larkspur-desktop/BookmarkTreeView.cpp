/*
 * Shows the bookmark tree as a one-column tree widget and turns the user's gestures into request
 * signals instead of editing the tree. Fill rebuilds the items from a BTree. Activation, the
 * Delete key, the context menu and internal drags each emit a request for the host to carry out.
 * The ItemMenu member holds the edits flag, which gates the Delete key, drags and drops, and the
 * Property flag that the menu reads. A drop never moves a row itself: the host moves the item in
 * the tree and then in the view.
 */
#include "BookmarkTreeView.h"

#include "foundation/BItem.h"
#include "ui/TreeControl.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>

namespace desktop {

BookmarkTreeView::BookmarkTreeView(QWidget* parent)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("treeView"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    header()->setStretchLastSection(true);
    // Only bookmarks emit OpenRequested here, so activating a folder keeps the widget's default
    // behaviour.
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (std::shared_ptr<BItem> object = ui::TreeItemObject(item); object && object->IAm() == "Bookmark")
            emit OpenRequested(object);
    });
}

void BookmarkTreeView::Fill(BTree& tree)
{
    setUpdatesEnabled(false);
    clear();
    // The view's objects go with its items, so refilling does not grow the tree's memory.
    ui::PopulateControl(tree, *this, false, ui::ItemKeeper::Control);
    setUpdatesEnabled(true);
}

std::shared_ptr<BItem> BookmarkTreeView::CurrentObject() const
{
    return ui::TreeItemObject(currentItem());
}

void BookmarkTreeView::keyPressEvent(QKeyEvent* event)
{
    // The Delete key becomes a request only while edits are on and the current row carries an
    // object. The early return keeps the base class from also handling the key; every other key
    // falls through to it.
    if (event->key() == Qt::Key_Delete && m_Menu.EditsEnabled()) {
        if (std::shared_ptr<BItem> object = CurrentObject()) {
            emit DeleteRequested(object);
            return;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

void BookmarkTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->pos());
    std::shared_ptr<BItem> object = ui::TreeItemObject(item);
    // Right-clicking empty space, or a row without an object, shows no menu.
    if (!object)
        return;
    // The clicked row becomes current, so the highlighted row is the one the menu acts on.
    setCurrentItem(item);
    Request(*this, m_Menu.Exec(this, *object, event->globalPos(), QStringLiteral("treeContextMenu")), object);
}

QTreeWidgetItem* BookmarkTreeView::DropFolder(const QPoint& at) const
{
    // Onto a bookmark means into the folder that holds it.
    QTreeWidgetItem* target = itemAt(at);
    // Walks up from the row under the pointer to the nearest folder. A bookmark inside folder A
    // yields A's row; a top-level bookmark or empty space yields null, which means the root level.
    while (target != nullptr) {
        std::shared_ptr<BItem> object = ui::TreeItemObject(target);
        if (object && object->IAm() == "Folder")
            return target;
        target = target->parent();
    }
    return nullptr;
}

void BookmarkTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    // Drags that come from another widget, and all drags while edits are off, are ignored, so no
    // drop is offered.
    if (!m_Menu.EditsEnabled() || event->source() != this) {
        event->ignore();
        return;
    }
    QTreeWidget::dragMoveEvent(event);
    // The proposed action is accepted after the base call so the drop stays possible over any row
    // or over empty space; DropFolder maps each of these to a folder or to the root.
    event->acceptProposedAction();
}

void BookmarkTreeView::dropEvent(QDropEvent* event)
{
    // The tree is the truth: the host moves the item there and then in the view.
    QTreeWidgetItem* item = currentItem();
    // The dragged item is taken to be the current item. No request is made when the source is
    // foreign, nothing is current or edits are off.
    if (event->source() == this && item != nullptr && m_Menu.EditsEnabled())
        emit MoveRequested(item, DropFolder(event->position().toPoint()));
    // IgnoreAction keeps InternalMove from moving the row itself. The row changes only when the
    // host acts on MoveRequested.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

} // namespace desktop
