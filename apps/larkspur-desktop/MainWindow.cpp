/*
 * Builds the host window and routes every command, and every request from the tree view and the
 * search panel, to handlers that work on the SyncController's tree. A handler that reads or edits
 * the tree first checks that the tree is usable. Menus and dialogs take a Hold on the tree only
 * while they are open and drop it before showing and sending the result. After an edit the view is
 * refilled and Changed is called so that the edit is sent. The command states follow the sync
 * controller's TreeAvailable signal, and the status labels follow StatusChanged.
 */
#include "MainWindow.h"

#include "BookmarkTreeView.h"
#include "CurrentPageBar.h"
#include "SearchPanel.h"
#include "SyncController.h"
#include "TreeEdits.h"

#include "foundation/BBookmark.h"
#include "foundation/BExceptionBase.h"
#include "tree/BTree.h"
#include "ui/DlgAddBookmark.h"
#include "ui/HostWindow.h"
#include "ui/SetupWindow.h"
#include "ui/TreeControl.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace desktop {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_Sync(new SyncController(this))
    , m_Host(new ui::HostWindow(this, &m_Menu))
    , m_Page(new CurrentPageBar(this))
    , m_View(new BookmarkTreeView)
    , m_Search(new SearchPanel(m_View))
    , m_State(new QLabel(this))
    , m_Updated(new QLabel(this))
    , m_Open([](const QString& link) { QDesktopServices::openUrl(QUrl::fromUserInput(link)); })
{
    setObjectName(QStringLiteral("larkspurDesktop"));
    setWindowTitle(QStringLiteral("Larkspur"));
    resize(900, 600);
    BuildCommands();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_Page);
    layout->addWidget(m_Search, 1);
    setCentralWidget(central);

    m_State->setObjectName(QStringLiteral("syncState"));
    m_Updated->setObjectName(QStringLiteral("lastUpdate"));
    statusBar()->addWidget(m_State, 1);
    statusBar()->addPermanentWidget(m_Updated);

    // The search panel gets the tree pointer once here; on later changes it is only told to
    // refresh through TreeChanged.
    m_Search->SetTree(m_Sync->Tree());
    connect(m_Sync, &SyncController::StatusChanged, this, &MainWindow::ShowStatus);
    // Each time a tree becomes available, the commands and the edit flags of both views are
    // re-evaluated.
    connect(m_Sync, &SyncController::TreeAvailable, this, &MainWindow::UpdateCommands);
    connect(m_Sync, &SyncController::TreeReplaced, this, &MainWindow::Refill);
    connect(m_View, &BookmarkTreeView::OpenRequested, this, &MainWindow::GoTo);
    connect(m_Search, &SearchPanel::OpenRequested, this, &MainWindow::GoTo);
    connect(m_View, &BookmarkTreeView::DeleteRequested, this, &MainWindow::DeleteItem);
    connect(m_Search, &SearchPanel::DeleteRequested, this, &MainWindow::DeleteItem);
    connect(m_View, &BookmarkTreeView::MoveRequested, this, &MainWindow::MoveItem);
    connect(m_View, &BookmarkTreeView::PropertyRequested, this, &MainWindow::ShowProperty);
    connect(m_Search, &SearchPanel::PropertyRequested, this, &MainWindow::ShowProperty);
    // Property is switched on in both views here, since the window handles PropertyRequested from
    // both.
    m_View->EnablePropertyCommand(true);
    m_Search->EnablePropertyCommand(true);
    UpdateCommands();
    ShowStatus();
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildCommands()
{
    QToolBar* bar = addToolBar(QStringLiteral("Commands"));
    bar->setObjectName(QStringLiteral("commands"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_Bookmarks = bar->addAction(QStringLiteral("&Bookmarks"), this, [this] { OpenBookmarks(); });
    m_Tools = bar->addAction(QStringLiteral("&Tools"), this, [this] { OpenTools(); });
    m_Add = bar->addAction(QStringLiteral("&Add"), this, [this] { AddCurrentPage(); });
    m_Manage = bar->addAction(QStringLiteral("&Manage"), this, &MainWindow::Manage);
    bar->addSeparator();
    m_SyncNow = bar->addAction(QStringLiteral("&Sync now"), m_Sync, &SyncController::SyncNow);
    // Each action and its toolbar button get object names, such as "add" and "addButton", by which
    // they can be found.
    for (auto [action, name] : { std::pair { m_Bookmarks, "bookmarks" }, { m_Tools, "tools" }, { m_Add, "add" }, { m_Manage, "manage" },
                                 { m_SyncNow, "syncNow" } }) {
        action->setObjectName(QString::fromLatin1(name));
        bar->widgetForAction(action)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
    }
}

void MainWindow::Start()
{
    // The sync controller starts first, so the command states and the fill that follow see the
    // tree it opened.
    m_Sync->Start();
    UpdateCommands();
    Refill();
}

void MainWindow::SetUpAndStart()
{
    // On a first run the controller is told to wait for an account before the modal setup runs, so
    // Start makes no request of the service until the dialog closes.
    if (!SyncController::HasAccount()) {
        // Nothing is asked of the service until the user has decided.
        m_Sync->AwaitAccount();
        ui::SetupWindow setup(this);
        setup.exec();
    }
    Start();
}

void MainWindow::Refill()
{
    // Without a tree there is nothing to show, and the view keeps its last contents.
    if (!m_Sync->TreeHere())
        return;
    m_View->Fill(*m_Sync->Tree());
    m_Search->TreeChanged();
    ShowStatus();
}

bool MainWindow::TreeUsable() const
{
    return m_Sync->TreeHere() && m_Sync->TreeLoaded();
}

void MainWindow::UpdateCommands()
{
    const bool usable = TreeUsable();
    m_Bookmarks->setEnabled(usable);
    m_Add->setEnabled(usable);
    // Focusing the view harms nothing while the tree is lent.
    m_Manage->setEnabled(m_Sync->TreeLoaded());
    // "Setup Util" stays reachable without a tree; the menu greys its Import.
    m_Tools->setEnabled(m_Sync->TreeHere());
    // Drags, drops and menu edits in both views follow the same test as Bookmarks and Add.
    m_View->EnableEdits(usable);
    m_Search->EnableEdits(usable);
}

void MainWindow::ShowStatus()
{
    const SyncStatus& status = m_Sync->Status();
    m_State->setText(QString::fromStdString(status.Text()));
    m_State->setToolTip(QString::fromStdString(status.reason));
    // An empty last-update string clears the permanent label.
    m_Updated->setText(status.lastUpdate.empty() ? QString()
                                                 : QStringLiteral("Last update %1").arg(QString::fromStdString(status.lastUpdate)));
}

ui::MenuChoice MainWindow::OpenBookmarks()
{
    if (!TreeUsable())
        return {};
    std::shared_ptr<void> hold = m_Sync->Hold();
    m_Menu.SetTree(m_Sync->Tree());
    m_Menu.DoShowAd(m_Sync->ShowAd());
    // The default ad is handed to the menu only once per window; m_AdSet records that it was.
    if (!m_AdSet && m_Sync->DefaultAd()) {
        m_Menu.AdByDefault(m_Sync->DefaultAd());
        m_AdSet = true;
    }
    ui::MenuChoice choice;
    try {
        // If the menu throws, the library reports the failure and choice keeps its default value.
        choice = m_Menu.TrackMenu(m_Host->Window(), Under(m_Bookmarks));
    } catch (const BExceptionBase& failure) {
        failure.ReportError(0, 0);
    }
    hold.reset();
    // The menu's shortcut menu may have deleted or changed an item.
    AfterEdits(false);
    if (choice.Bookmark())
        GoTo(choice.Bookmark());
    else if (choice.CommandId() == ui::MenuChoice::AddToBookmarks)
        AddCurrentPage();
    else if (choice.CommandId() == ui::MenuChoice::ManageBookmarks)
        Manage();
    return choice;
}

QPoint MainWindow::Under(QAction* command) const
{
    // Finds the toolbar by the object name set in BuildCommands and returns the button's
    // bottom-left corner in screen coordinates, so the menu opens just under its button.
    QWidget* button = findChild<QToolBar*>(QStringLiteral("commands"))->widgetForAction(command);
    return button->mapToGlobal(QPoint(0, button->height()));
}

void MainWindow::AfterEdits(bool always)
{
    if (!m_Sync->TreeHere())
        return;
    // With always false, the view is refilled and the change sent only when the controller reports
    // pending changes. Every caller here passes false.
    if (always || m_Sync->PendingChanges() > 0) {
        Refill();
        m_Sync->Changed();
    }
}

int MainWindow::OpenTools()
{
    if (!m_Sync->TreeHere())
        return 0;
    int result = 0;
    {
        // The hold lives only in this block, so it is released before AfterEdits refreshes the
        // view and sends the change.
        std::shared_ptr<void> hold = m_Sync->Hold();
        m_Menu.SetTree(m_Sync->Tree());
        // Setup and About need no tree; an import into none would fail.
        m_Menu.EnableImport(m_Sync->TreeLoaded());
        result = m_Menu.TrackToolsMenu(m_Host->Window(), Under(m_Tools));
    }
    // An import fills the tree; the other commands leave it alone.
    AfterEdits(false);
    return result;
}

void MainWindow::ShowProperty(const std::shared_ptr<BItem>& item)
{
    if (!TreeUsable())
        return;
    {
        std::shared_ptr<void> hold = m_Sync->Hold();
        m_Menu.SetTree(m_Sync->Tree());
        m_Menu.ShowItemProperty(item);
    }
    AfterEdits(false);
}

int MainWindow::AddCurrentPage()
{
    if (!TreeUsable())
        return 2;
    // Only a result of 1 sends a change. Any other value, including the 2 returned when the tree
    // is unusable, sends nothing.
    int result = 2;
    {
        std::shared_ptr<void> hold = m_Sync->Hold();
        try {
            // Exceptions from the dialog are reported inside the hold, and the refill still runs
            // whether the dialog was confirmed, cancelled or failed.
            DlgAddBookmark dialog(this);
            dialog.SetTree(*m_Sync->Tree());
            dialog.SetLink(m_Page->Link().toStdString());
            dialog.SetName(m_Page->Title().toStdString());
            result = dialog.DoModal();
        } catch (const BExceptionBase& failure) {
            failure.ReportError(0, 0);
        }
        // Folders made in the dialog stay in the tree even after Cancel.
        Refill();
    }
    if (result == 1)
        m_Sync->Changed();
    return result;
}

void MainWindow::Manage()
{
    // Clearing the search box and filtering at once makes the full tree visible before it takes
    // the focus.
    m_Search->Box().clear();
    m_Search->FilterNow();
    m_View->setFocus();
    // With nothing current, the first top-level row is selected, so keyboard navigation has a
    // starting point.
    if (m_View->currentItem() == nullptr && m_View->topLevelItemCount() > 0)
        m_View->setCurrentItem(m_View->topLevelItem(0));
}

void MainWindow::GoTo(const std::shared_ptr<BItem>& item)
{
    // Anything that is not a BBookmark, folders included, is ignored.
    const auto* bookmark = dynamic_cast<const BBookmark*>(item.get());
    if (bookmark == nullptr)
        return;
    const QString link = QString::fromStdString(bookmark->Link());
    m_Page->SetPage(QString::fromStdString(bookmark->Name()), link);
    // An empty opener set through SetOpener still updates the page bar but opens nothing.
    if (m_Open)
        m_Open(link);
}

bool MainWindow::Edit(const std::function<void()>& edit)
{
    if (!TreeUsable())
        return false;
    // Returns true only when the edit runs without throwing BExceptionBase. Such a failure is
    // reported and gives false; other exception types are not caught here.
    try {
        edit();
        return true;
    } catch (const BExceptionBase& failure) {
        failure.ReportError(0, 0);
    }
    return false;
}

void MainWindow::DeleteItem(const std::shared_ptr<BItem>& item)
{
    // For a folder named "News" this asks "Delete the folder "News" and everything in it?"; for a
    // bookmark it asks only about its quoted name.
    const QString kind = item->IAm() == "Folder" ? QStringLiteral("the folder \"%1\" and everything in it")
                                                 : QStringLiteral("\"%1\"");
    if (QMessageBox::question(this, QStringLiteral("Delete"),
                              QStringLiteral("Delete %1?").arg(kind.arg(QString::fromStdString(item->Name()))))
        != QMessageBox::Yes)
        return;
    // The view is refilled and the change sent only after a delete that did not throw.
    if (Edit([&] { desktop::DeleteItem(*m_Sync->Tree(), item); })) {
        Refill();
        m_Sync->Changed();
    }
}

void MainWindow::MoveItem(QTreeWidgetItem* item, QTreeWidgetItem* folder)
{
    std::shared_ptr<BItem> object = ui::TreeItemObject(item);
    std::shared_ptr<BItem> target = ui::TreeItemObject(folder);
    // A row without an object, or a folder dropped onto itself, is ignored. A null folder gives a
    // null target, and an empty ID then means the root level.
    if (!object || item == folder)
        return;
    bool moved = false;
    // When the tree edit throws or reports no move, the view is left untouched.
    if (!Edit([&] { moved = desktop::MoveItem(*m_Sync->Tree(), object, target ? target->ID() : std::string()); }) || !moved)
        return;
    // The view follows without a refill: folders before bookmarks on each level.
    QTreeWidgetItem* from = item->parent();
    const int index = from ? from->indexOfChild(item) : m_View->indexOfTopLevelItem(item);
    // The row is taken out of its parent, or out of the top level when it has no parent. The index
    // is read before the take, so it refers to the row's old position.
    QTreeWidgetItem* taken = from ? from->takeChild(index) : m_View->takeTopLevelItem(index);
    const bool isFolder = object->IAm() == "Folder";
    // The count is read after the take, so a move within the same parent does not count the moved
    // row.
    const int count = folder ? folder->childCount() : m_View->topLevelItemCount();
    int at = count;
    // A bookmark is appended at the end. A folder goes before the first non-folder sibling, so
    // with children [F1, F2, B1, B2] a moved folder lands at index 2 and a moved bookmark at index
    // 4.
    if (isFolder) {
        for (at = 0; at < count; ++at) {
            QTreeWidgetItem* sibling = folder ? folder->child(at) : m_View->topLevelItem(at);
            std::shared_ptr<BItem> each = ui::TreeItemObject(sibling);
            if (each && each->IAm() != "Folder")
                break;
        }
    }
    if (folder)
        folder->insertChild(at, taken);
    else
        m_View->insertTopLevelItem(at, taken);
    // The moved row becomes current, and the search panel is told about the new layout before the
    // change is sent.
    m_View->setCurrentItem(taken);
    m_Search->TreeChanged();
    m_Sync->Changed();
}

} // namespace desktop
