// The desktop host driven as a user drives it, on a real X server (ctest runs
// this program under xvfb-run), against the reference service: the bookmark
// menu, a bookmark picked, the current page filed into a new folder through
// the add-bookmark dialog, a bookmark renamed through Property; then the
// service and a second data folder must hold exactly those changes.

#include "DesktopTestSupport.h"

#include "BookmarkTreeView.h"
#include "CurrentPageBar.h"
#include "MainWindow.h"
#include "SyncController.h"

#include "support/ReferenceService.h"
#include "support/TempDataFolder.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace desktop_test;
using testing_support::ProcessUntil;
using testing_support::ReferenceService;
using testing_support::TempDataFolder;
using testing_support::WhenModalOpens;

namespace {

// Three things must hold: the state is InSync, no change is waiting, and the controller is not
// busy. This keeps a step from reading the tree while a send is still under way after the state
// first reads in sync.
bool InSync(desktop::MainWindow& window)
{
    const desktop::SyncStatus& status = window.Sync().Status();
    return status.state == desktop::SyncStatus::State::InSync && status.waiting == 0 && !window.Sync().Busy();
}

} // namespace

// Each step waits on InSync before the next one starts, so every dialog's change has been
// confirmed by the service before the next dialog opens.
TEST(DesktopEndToEnd, PickFileIntoANewFolderAndRenameReachTheServiceAndASecondDevice)
{
    TempDataFolder serviceFolder;
    ReferenceService service(serviceFolder.Path());
    const std::string token = service.AddUser("alice");
    TempDataFolder scratch;
    SeedService(service, token, scratch);
    const std::multiset<std::string> seeded = TreeItems(scratch.Path() + "seed");
    // Three items: the folder News, LWN inside News, and Debian at the root.
    ASSERT_EQ(seeded.size(), 3u);

    TempDataFolder data;
    data.Use();
    // The data folder is made current and configured with the service and the token before the
    // window is built, so the window starts already signed in.
    service.Configure(data, token);
    // The count is taken after seeding, so only the uploads the window makes are counted at the
    // end.
    const int uploadsBefore = service.RequestCount("UploadTree");

    desktop::MainWindow window;
    std::vector<QString> opened;
    // The opener records links instead of launching a browser, so the test can check exactly which
    // links were opened.
    window.SetOpener([&](const QString& link) { opened.push_back(link); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Start();
    // Two top-level items, News and Debian, show that the seeded tree has arrived.
    ASSERT_TRUE(ProcessUntil([&] { return InSync(window) && window.View().topLevelItemCount() == 2; }))
        << window.Sync().Status().Text();

    // Bookmarks > News > LWN, with the keyboard.
    testing_support::WhenMenuOpens({ [](QMenu& root) {
                                        // WhenMenuOpens takes one handler for each menu level, in
                                        // order. At the root, News is highlighted and Right opens
                                        // its submenu; the second handler then acts on that
                                        // submenu.
                                        testing_support::Highlight(root, *testing_support::ActionNamed(root, "News"));
                                        testing_support::PressKey(root, Qt::Key_Right);
                                    },
                                     [](QMenu& news) {
                                         QAction* lwn = testing_support::ActionNamed(news, "LWN");
                                         ASSERT_NE(lwn, nullptr);
                                         testing_support::Highlight(news, *lwn);
                                         testing_support::PressKey(news, Qt::Key_Return);
                                     } });
    // The handlers are armed before the click because the menu runs inside the click. The checks
    // below run only after the menus have closed.
    QTest::mouseClick(window.findChild<QWidget*>("bookmarksButton"), Qt::LeftButton);
    EXPECT_EQ(window.PageBar().Link(), "https://lwn.net/");
    EXPECT_EQ(window.PageBar().Title(), "LWN");
    // The opener must have been called exactly once, with LWN's link.
    EXPECT_EQ(opened, std::vector<QString> { "https://lwn.net/" });

    // Add: the current page into a new folder "Reading", typed in the dialogs.
    bool filed = false;
    WhenModalOpens([&](QWidget& add) {
        // Button 7001 is clicked only when the control 7002 is hidden.
        if (!add.findChild<QWidget*>("7002")->isVisible())
            Click(add, 7001);
        // The handler for the nested dialog is armed with `add` as its parent before button 7006
        // opens that dialog.
        WhenModalOpens(
            [&](QWidget& newFolder) {
                QTest::keyClicks(newFolder.findChild<QLineEdit*>("7004"), "Reading");
                Click(newFolder, 1);
                // A zero-delay timer clicks the add dialog's button 1 after the new-folder dialog
                // has returned, so the click happens in the add dialog's own loop.
                QTimer::singleShot(0, &add, [&] {
                    filed = true;
                    Click(add, 1);
                });
            },
            &add);
        Click(add, 7006);
    });
    QTest::mouseClick(window.findChild<QWidget*>("addButton"), Qt::LeftButton);
    // `filed` is set only if the nested path ran through to the end.
    ASSERT_TRUE(filed);
    ASSERT_TRUE(ProcessUntil([&] { return InSync(window); })) << window.Sync().Status().Text();
    EXPECT_FALSE(window.View().findItems("Reading", Qt::MatchExactly).isEmpty());

    // Property on "Debian" from the tree view's context menu: renamed.
    QTreeWidgetItem* debian = window.View().findItems("Debian", Qt::MatchExactly).value(0);
    ASSERT_NE(debian, nullptr);
    bool renamed = false;
    // `popups = true` makes this handler fire on the context menu, which is a popup rather than a
    // modal dialog.
    WhenModalOpens(
        [&](QWidget& popup) {
            auto* menu = qobject_cast<QMenu*>(&popup);
            ASSERT_NE(menu, nullptr);
            // The Property dialog's handler is armed before the menu action that opens the dialog
            // is triggered.
            WhenModalOpens([&](QWidget& property) {
                auto* name = property.findChild<QLineEdit*>("7004");
                // Selecting all first makes the typed text replace "Debian" instead of being added
                // to it.
                name->selectAll();
                QTest::keyClicks(name, "Debian GNU/Linux");
                renamed = true;
                Click(property, 1);
            });
            testing_support::Highlight(*menu, *testing_support::ActionNamed(*menu, "P&roperty"));
            testing_support::PressKey(*menu, Qt::Key_Return);
        },
        nullptr, { .popups = true });
    // The event is aimed at the centre of Debian's row, in viewport coordinates, with the matching
    // global position. This lets the view find the item under that point.
    const QRect row = window.View().visualItemRect(debian);
    QContextMenuEvent context(QContextMenuEvent::Mouse, row.center(), window.View().viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(window.View().viewport(), &context);
    ASSERT_TRUE(renamed);
    ASSERT_TRUE(ProcessUntil([&] { return InSync(window); })) << window.Sync().Status().Text();
    EXPECT_FALSE(window.View().findItems("Debian GNU/Linux", Qt::MatchExactly).isEmpty());

    // Expected items, derived from the steps: the three seeded items, plus Reading, plus a second
    // LWN inside Reading, with Debian replaced by its new name, five in all. A multiset keeps the
    // two LWN lines, since their parents differ.
    std::multiset<std::string> expected = seeded;
    expected.insert("Folder|Reading|");
    expected.insert("Bookmark|LWN|https://lwn.net/|Reading");
    expected.erase("Bookmark|Debian|https://www.debian.org/|");
    expected.insert("Bookmark|Debian GNU/Linux|https://www.debian.org/|");
    EXPECT_EQ(TreeItems(data.Path()), expected);
    // Two dialogs were confirmed, so exactly two uploads are expected on top of the earlier count.
    EXPECT_EQ(service.RequestCount("UploadTree"), uploadsBefore + 2) << "one receipt for each confirmed dialog";
    TempDataFolder second;
    // A second device synced afresh must end up with the same five items.
    EXPECT_EQ(SyncedElsewhere(service, token, scratch, second.Path() + "device"), expected);
}
