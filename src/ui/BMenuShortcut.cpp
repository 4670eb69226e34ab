/*
 * Runs the right-click menu of a bookmark menu's entries. Delete is offered only for bookmarks and
 * Property for any entry with an object. Delete asks for confirmation, then removes the object
 * from the tree and saves. It then updates the open menu, adding a disabled "(Empty)" entry when
 * no bookmark or folder is left. A library error is reported only after that update. Property
 * closes the bookmark menu's popups and opens the property dialog.
 */
#include "ui/BMenu.h"

#include "foundation/BBookmark.h"
#include "foundation/BExceptionBase.h"
#include "tree/BTree.h"
#include "ui/DlgItemProperty.h"
#include "ui/HostWindow.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>

#include <optional>

namespace {

// Ids of the shortcut menu's items.
constexpr int IDM_DELETE = 25;
constexpr int IDM_PROPERTY = 32;

} // namespace

void BMenu::ShowShortCutMenu(QMenu& menu, QAction* item)
{
    // Only bookmark items carry an object: folders, separators, the commands
    // and "(Empty)" open nothing.
    std::shared_ptr<BItem> object = ItemOf(item);
    if (!object)
        return;

    QMenu shortcut;
    if (object->IAm() == "Bookmark")
        shortcut.addAction(QStringLiteral("Delete"))->setData(IDM_DELETE);
    shortcut.addAction(QStringLiteral("Property"))->setData(IDM_PROPERTY);
    // exec blocks until the user picks or dismisses; a dismissed menu gives null, mapped to id 0,
    // which matches neither branch.
    QAction* chosen = shortcut.exec(QCursor::pos());
    const int id = chosen != nullptr ? chosen->data().toInt() : 0;

    if (id == IDM_DELETE) {
        const auto answer = QMessageBox::question(ui::HostWindow::WidgetOf(m_Owner.get()),
                                                  QApplication::applicationDisplayName(),
                                                  QStringLiteral("Are you sure you want to delete the bookmark?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            DeleteBookmark(menu, item, object);
    } else if (id == IDM_PROPERTY) {
        CancelMode();
        ShowItemProperty(object);
    }
}

void BMenu::DeleteBookmark(QMenu& menu, QAction* item, const std::shared_ptr<BItem>& object)
{
    if (!m_Tree)
        return;
    // deleted is set only once Delete returns, so a failure there leaves the menu untouched, while
    // a failure of SaveTreeChanges still removes the entry.
    bool deleted = false;
    std::optional<std::exception_ptr> failure;
    try {
        m_Tree->Delete(object);
        deleted = true;
        // A receipt that cannot be sent stays on disk and goes with the next save.
        m_Tree->SaveTreeChanges();
    } catch (const BExceptionBase&) {
        failure = std::current_exception();
    }
    if (deleted && menu.actions().contains(item)) {
        ForgetBookmark(menu, item);
        menu.removeAction(item);
        // deleteLater keeps item valid for the rest of this call and for callers up the stack.
        item->deleteLater();
        bool empty = true;
        // The menu counts as empty when no remaining action has a submenu or an object: separators
        // and commands alone do not count.
        for (const QAction* left : menu.actions())
            empty = empty && left->menu() == nullptr && !ItemOf(left);
        if (empty) {
            QAction* placeholder = menu.addAction(QStringLiteral("(Empty)"));
            placeholder->setData(EmptyId);
            placeholder->setEnabled(false);
        }
    }
    if (failure) {
        try {
            std::rethrow_exception(*failure);
        } catch (const BExceptionBase& error) {
            error.ReportError(0, 0);
        }
    }
}

void BMenu::CancelMode()
{
    // What WM_CANCELMODE does to the owner's open menu: every popup of the
    // bookmark menu closes, so that TrackMenu returns with nothing chosen.
    while (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        // Popups close from the top down only while they are the root or a folder's popup; any
        // other popup stops the loop.
        if (popup != m_Root.get() && FolderOf(popup) == nullptr)
            break;
        popup->close();
    }
    if (m_Root)
        m_Root->close();
}

void BMenu::ShowItemProperty(const std::shared_ptr<BItem>& item)
{
    if (!item || !m_Tree)
        return;
    ui::ShowItemProperty(*m_Tree, item, ui::HostWindow::WidgetOf(m_Owner.get()));
}
