// The desktop window on Qt's offscreen platform against the reference service:
// offline start, changes kept while offline and sent once the service is back,
// moves and deletes from the tree view, and the search box.

#include "DesktopTestSupport.h"

#include "BookmarkTreeView.h"
#include "CurrentPageBar.h"
#include "MainWindow.h"
#include "SearchPanel.h"
#include "SyncController.h"

#include "foundation/BItem.h"
#include "support/SignedInClient.h"
#include "support/TempDataFolder.h"
#include "ui/TreeControl.h"
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace desktop_test;
using desktop::SyncStatus;
using testing_support::ProcessUntil;
using testing_support::TempDataFolder;
using testing_support::WhenModalOpens;

namespace {

// The fixture seeds the service, syncs the client folder through the command-line host so that a
// tree file exists, then signs in with the settings that init wrote.
class DesktopWindow : public testing_support::SignedInClient
{
protected:
    TempDataFolder scratch;
    std::multiset<std::string> seeded;

    void SetUp() override
    {
        SeedService(service, token, scratch);
        seeded = TreeItems(scratch.Path() + "seed");
        // This device has synchronised before: its tree file is there.
        ASSERT_EQ(SyncedElsewhere(service, token, scratch, client.Path()), seeded);
        SignIn(); // as init wrote it, with the service's address
    }

    static bool Settled(desktop::MainWindow& window, SyncStatus::State state)
    {
        // Both the state and the controller being idle must hold, so a check never lands in the
        // middle of a send.
        return window.Sync().Status().state == state && !window.Sync().Busy();
    }

    // Files the current page at the root through the add-bookmark dialog.
    static void AddPage(desktop::MainWindow& window, const QString& title, const QString& link)
    {
        // The page is set first because the add-bookmark dialog files the current page.
        window.PageBar().SetPage(title, link);
        WhenModalOpens([](QWidget& add) {
            // Button 7001 is clicked only when the control 7002 is visible; button 1 is clicked in
            // every case.
            if (add.findChild<QWidget*>("7002")->isVisible())
                Click(add, 7001);
            Click(add, 1);
        });
        ASSERT_EQ(window.AddCurrentPage(), 1);
    }

    // What a second device gets from the service; this device's folder stays the library's.
    std::multiset<std::string> Elsewhere()
    {
        std::multiset<std::string> items;
        {
            // The second folder lives in this inner scope only.
            TempDataFolder second;
            items = SyncedElsewhere(service, token, scratch, second.Path() + "device");
        }
        // Once that scope has closed, client.Use() makes the client's folder current again for the
        // rest of the test.
        client.Use();
        return items;
    }

    static QTreeWidgetItem* Item(desktop::MainWindow& window, const QString& name)
    {
        // The search is exact and recursive and gives the first match, or nullptr when nothing
        // matches.
        const auto found = window.View().findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
};

} // namespace

TEST_F(DesktopWindow, OpensFromTheLocalFileWhileOfflineAndSendsWhatWaitsOnceTheServiceIsBack)
{
    struct Case
    {
        const char* name;
        bool syncNow; // else the retries find the service
    };
    // Each case adds one root bookmark that stays in the client's file, so the next case's window
    // starts with one more top-level item: 2, then 3.
    int rootItems = 2;
    for (const Case& test : { Case { "retries", false }, Case { "sync now", true } }) {
        SCOPED_TRACE(test.name);
        service.Stop();
        desktop::MainWindow window;
        window.SetOpener([](const QString&) {});
        // In the sync-now case the retry delays are 600000 ms, so only the triggered sync can
        // reach the service during the test. The retries case uses delays of 50 to 200 ms, so the
        // retries themselves find the service.
        window.Sync().SetRetryDelays(std::chrono::milliseconds(test.syncNow ? 600000 : 50), std::chrono::milliseconds(test.syncNow ? 600000 : 200));
        window.show();
        window.Start();
        // This is checked straight after Start, with the service stopped, so the items can only
        // have come from the local file.
        EXPECT_EQ(window.View().topLevelItemCount(), rootItems++) << "shown from the file before any answer";
        ASSERT_TRUE(ProcessUntil([&] { return Settled(window, SyncStatus::State::Offline); }))
            << window.Sync().Status().Text();
        EXPECT_TRUE(window.Sync().TreeHere());

        // The link differs between the two cases, so each case adds a bookmark of its own.
        const QString link = QString("https://example.org/%1").arg(test.syncNow);
        AddPage(window, test.name, link);
        // The change made while offline is counted as waiting, both in the status and in the
        // label.
        EXPECT_EQ(window.Sync().Status().Text(), "Offline: 1 change waiting");
        EXPECT_EQ(window.findChild<QLabel*>("syncState")->text(), "Offline: 1 change waiting");

        service.Start();
        if (test.syncNow)
            window.findChild<QAction*>("syncNow")->trigger();
        ASSERT_TRUE(ProcessUntil([&] { return Settled(window, SyncStatus::State::InSync); }))
            << window.Sync().Status().Text();
        EXPECT_EQ(window.Sync().Status().waiting, 0u);
        // `seeded` builds up over the cases, so the second device must hold the bookmarks from
        // both cases.
        seeded.insert("Bookmark|" + std::string(test.name) + "|" + link.toStdString() + "|");
        EXPECT_EQ(Elsewhere(), seeded);
    }
}

TEST_F(DesktopWindow, DropAndDeleteInTheTreeViewAreSavedAndSent)
{
    desktop::MainWindow window;
    window.show();
    window.Start();
    ASSERT_TRUE(ProcessUntil([&] { return Settled(window, SyncStatus::State::InSync); }));

    // Debian dropped onto News, then News with all it holds deleted.
    emit window.View().MoveRequested(Item(window, "Debian"), Item(window, "News"));
    ASSERT_TRUE(ProcessUntil([&] { return Settled(window, SyncStatus::State::InSync); }));
    ASSERT_NE(Item(window, "Debian"), nullptr);
    EXPECT_EQ(Item(window, "Debian")->parent(), Item(window, "News"));
    // After the move, News holds both bookmarks.
    const std::multiset<std::string> moved { "Folder|News|", "Bookmark|LWN|https://lwn.net/|News",
                                             "Bookmark|Debian|https://www.debian.org/|News" };
    EXPECT_EQ(Elsewhere(), moved);

    // The handler answering Yes is armed before the delete, which asks for confirmation.
    WhenModalOpens([](QWidget& question) {
        auto* box = qobject_cast<QMessageBox*>(&question);
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::Yes)->click();
    });
    emit window.View().DeleteRequested(ui::TreeItemObject(Item(window, "News")));
    ASSERT_TRUE(ProcessUntil([&] { return Settled(window, SyncStatus::State::InSync); }));
    EXPECT_EQ(window.View().topLevelItemCount(), 0);
    // Deleting News takes its contents with it, so the service is left with an empty tree.
    EXPECT_EQ(Elsewhere(), std::multiset<std::string> {});
}

TEST_F(DesktopWindow, SearchFiltersByNameLinkAndDescriptionAndOpensTheMatch)
{
    desktop::MainWindow window;
    std::vector<QString> opened;
    window.SetOpener([&](const QString& link) { opened.push_back(link); });
    window.show();
    window.Start();
    ASSERT_TRUE(ProcessUntil([&] { return Settled(window, SyncStatus::State::InSync); }));

    struct Case
    {
        const char* query;
        std::vector<std::string> names;
    };
    // "https" matches both bookmarks through their links but not the folder, which has no link.
    // "https deb" needs both words to match. Results come in tree order.
    for (const Case& test : { Case { "lwn", { "LWN" } }, Case { "NEWS", { "News" } }, Case { "https", { "LWN", "Debian" } },
                              Case { "https deb", { "Debian" } }, Case { "nothing like it", {} } }) {
        SCOPED_TRACE(test.query);
        window.Search().Box().setText(test.query);
        // FilterNow is called so the model is read after filtering has run for the new text.
        window.Search().FilterNow();
        std::vector<std::string> names;
        for (int row = 0; row < window.Search().Model().rowCount(); ++row)
            names.push_back(window.Search().Model().index(row, 0).data().toString().toStdString());
        EXPECT_EQ(names, test.names);
        EXPECT_TRUE(window.Search().Results().isVisible());
    }
    window.Search().Box().setText("lwn");
    window.Search().FilterNow();
    // Activating the first result opens its link through the opener and makes it the current page.
    emit window.Search().Results().activated(window.Search().Model().index(0, 0));
    EXPECT_EQ(opened, std::vector<QString> { "https://lwn.net/" });
    EXPECT_EQ(window.PageBar().Title(), "LWN");

    window.Manage();
    EXPECT_TRUE(window.View().isVisible()) << "Manage shows the whole tree again";
    // Focus is required only when the window is active.
    EXPECT_TRUE(window.View().hasFocus() || !window.isActiveWindow());
}
