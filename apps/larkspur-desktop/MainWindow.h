#pragma once

#include "ui/BMenu.h"
#include "ui/MenuChoice.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class BItem;
class QAction;
class QLabel;
class QTreeWidgetItem;

namespace ui {
class HostWindow;
}

namespace desktop {

class BookmarkTreeView;
class CurrentPageBar;
class SearchPanel;
class SyncController;

// The desktop host's window: the current page bar, the commands "Bookmarks",
// "Tools", "Add", "Manage" and "Sync now", the searchable tree view and the
// sync state in the status bar. Everything here runs on the user-interface
// thread; exchanges with the service run on the SyncController's worker.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens the local tree and starts the first exchange with the service.
    void Start();
    // Start, but on a first run (the settings name no account) the account
    // setup comes first, modal over this window; closed without saving, the
    // host starts not set up.
    void SetUpAndStart();

    // "Bookmarks": the bookmark menu under its button; acts on the choice and returns it.
    ui::MenuChoice OpenBookmarks();
    // "Tools": the library's tools menu (import, setup, about); returns 1 when a command ran.
    int OpenTools();
    // The property dialog of `item`; a change is saved and sent.
    void ShowProperty(const std::shared_ptr<BItem>& item);
    // "Add": the add-bookmark dialog for the current page. Returns the dialog's result.
    int AddCurrentPage();
    // "Manage": the tree view takes the focus.
    void Manage();
    // Makes `bookmark` the current page and opens it in the browser.
    void GoTo(const std::shared_ptr<BItem>& bookmark);

    // How a link is opened (default: the system's browser).
    void SetOpener(std::function<void(const QString&)> open) { m_Open = std::move(open); }

    SyncController& Sync() { return *m_Sync; }
    CurrentPageBar& PageBar() { return *m_Page; }
    BookmarkTreeView& View() { return *m_View; }
    SearchPanel& Search() { return *m_Search; }
    BMenu& Menu() { return m_Menu; }

private:
    void BuildCommands();
    QPoint Under(QAction* command) const;
    // After a menu or dialog that may have edited the tree: shows and sends the edits.
    void AfterEdits(bool always);
    void ShowStatus();
    // Greys the commands that need the tree while it is lent or holds no document.
    void UpdateCommands();
    // The tree is here and holds a document: it may be shown and edited.
    bool TreeUsable() const;
    void Refill();
    void DeleteItem(const std::shared_ptr<BItem>& item);
    void MoveItem(QTreeWidgetItem* item, QTreeWidgetItem* folder);
    // Runs an edit of the tree and reports its failure as the library does.
    bool Edit(const std::function<void()>& edit);

    SyncController* m_Sync;
    BMenu m_Menu;
    ui::HostWindow* m_Host;
    CurrentPageBar* m_Page;
    BookmarkTreeView* m_View;
    SearchPanel* m_Search;
    QLabel* m_State;
    QLabel* m_Updated;
    QAction* m_Bookmarks = nullptr;
    QAction* m_Tools = nullptr;
    QAction* m_Add = nullptr;
    QAction* m_Manage = nullptr;
    QAction* m_SyncNow = nullptr;
    bool m_AdSet = false;
    std::function<void(const QString&)> m_Open;
};

} // namespace desktop
