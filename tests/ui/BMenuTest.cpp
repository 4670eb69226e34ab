/*
 * Tests BMenu, the popup menu that lists a bookmark tree below fixed Add and Manage commands and
 * an optional banner. Each test loads a tree from a temporary data folder, gives it to the menu,
 * and drives TrackMenu with scripted steps. WhenMenuOpens runs one step per popup as it opens, in
 * order; the steps highlight actions and press keys, and TrackMenu returns the resulting
 * MenuChoice. The tests cover item order, lazy submenu filling, Escape, the right-button shortcut
 * menu, and how ItemOf resolves an action after the tree is reloaded. BCache is unloaded around
 * each test, and banner threads must finish before teardown.
 */
#include "ui/BMenu.h"

#include "ads/BCache.h"
#include "foundation/BBookmark.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "ui/HostWindow.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace testing_support;
using Texts_t = std::vector<std::string>;

namespace {

// Every root menu starts with these three entries; "-" is how a separator appears in the expected
// texts.
const std::string kFixed[] = { "&Add to Bookmarks...", "&Manage Bookmarks...", "-" };

// Expected root texts: the fixed entries, then "PicturePlace" and another separator when the
// banner is shown, then the tree's own entries.
Texts_t Fixed(bool banner, Texts_t rest)
{
    Texts_t texts(std::begin(kFixed), std::end(kFixed));
    if (banner) {
        texts.push_back("PicturePlace");
        texts.push_back("-");
    }
    texts.insert(texts.end(), rest.begin(), rest.end());
    return texts;
}

// Folders and bookmarks deliberately interleaved with UIOrder against document order.
const std::string kTree = TreeXml(
    "<Folder ID=\"F1\" Name=\"News\" UIOrder=\"9\"/>"
    "<Folder ID=\"F2\" Name=\"Only folders\" UIOrder=\"1\"/>"
    "<Folder ID=\"F3\" Name=\"Inner\" ParentID=\"F2\"/>"
    "<Folder ID=\"F4\" Name=\"Empty\" ParentID=\"F3\"/>"
    "<Folder ID=\"F5\" Name=\"Second inner\" ParentID=\"F2\"/>"
    "<Folder ID=\"F6\" Name=\"Work\"/>",
    "<Bookmark ID=\"B1\" Name=\"Zeta\" UIOrder=\"1\" Link=\"http://zeta/\"/>"
    "<Bookmark ID=\"B2\" Name=\"Paper\" ParentID=\"F1\" Link=\"http://paper/\"/>"
    "<Bookmark ID=\"B3\" Name=\"Alpha\" UIOrder=\"0\" Link=\"http://alpha/\"/>"
    "<Bookmark ID=\"B4\" Name=\"Radio\" ParentID=\"F1\" Link=\"http://radio/\"/>");

class MenuTest : public ::testing::Test
{
protected:
    TempDataFolder folder;
    ui::HostWindow host;
    BMenu menu;

    void SetUp() override
    {
        // Unloading in both SetUp and TearDown means each test starts and ends without anything
        // BCache held.
        BCache::Unload();
        host.Route(&menu);
    }
    void TearDown() override
    {
        // Waits up to 20 seconds for banner threads. It then processes events for 10 ms (the
        // predicate never becomes true) so queued callbacks run before the cache is unloaded.
        EXPECT_TRUE(BMenu::WaitForBannerThreads(std::chrono::seconds(20)));
        ProcessUntil([] { return false; }, std::chrono::milliseconds(10));
        BCache::Unload();
    }

    ui::MenuChoice Track(std::vector<std::function<void(QMenu&)>> steps)
    {
        // The steps must be registered first, because TrackMenu returns only after its menus
        // close.
        WhenMenuOpens(std::move(steps));
        return menu.TrackMenu(host.Window(), QPoint(10, 10));
    }

    // The texts of the menu reached by highlighting and opening `path`.
    Texts_t Open(const std::vector<QString>& path)
    {
        // Each path entry highlights the named item and presses Right, so the next step runs in
        // the submenu that opens. The final step records the texts and closes both the current
        // popup and the root, so tracking ends with no choice. With an empty path, the final step
        // reads the root itself.
        Texts_t texts;
        std::vector<std::function<void(QMenu&)>> steps;
        for (const QString& name : path)
            steps.push_back([name](QMenu& popup) {
                QAction* action = ActionNamed(popup, name);
                ASSERT_NE(action, nullptr) << name.toStdString();
                Highlight(popup, *action);
                PressKey(popup, Qt::Key_Right);
            });
        steps.push_back([&](QMenu& popup) {
            texts = testing_support::Texts(popup);
            popup.close();
            if (QMenu* root = menu.Popup())
                root->close();
        });
        EXPECT_TRUE(Track(std::move(steps)).IsNothing());
        return texts;
    }
};

} // namespace

TEST_F(MenuTest, EachLevelShowsFoldersThenBookmarksInDocumentOrder)
{
    // In the root case, document order wins over UIOrder. News (UIOrder 9) comes first and Alpha
    // (UIOrder 0) comes last, giving News, Only folders, Work, Zeta, Alpha: folders first, then
    // bookmarks. An ampersand is doubled so that Qt shows it as text.
    const struct
    {
        const char* name;
        std::string tree;
        bool banner;
        std::vector<QString> path;
        Texts_t texts;
    } cases[] = {
        { "empty tree", TreeXml("", ""), false, {}, Fixed(false, { "(Empty)" }) },
        { "empty tree with the banner", TreeXml("", ""), true, {}, Fixed(true, { "(Empty)" }) },
        { "root level", kTree, false, {}, Fixed(false, { "News", "Only folders", "Work", "Zeta", "Alpha" }) },
        { "root level with the banner", kTree, true, {},
          Fixed(true, { "News", "Only folders", "Work", "Zeta", "Alpha" }) },
        { "folder of bookmarks", kTree, false, { "News" }, { "Paper", "Radio" } },
        { "folder with only subfolders", kTree, false, { "Only folders" }, { "Inner", "Second inner" } },
        { "empty folder", kTree, false, { "Only folders", "Inner", "Empty" }, { "(Empty)" } },
        { "an ampersand in a name is text, not a mnemonic",
          TreeXml("<Folder ID=\"F1\" Name=\"R&amp;D\"/>", "<Bookmark ID=\"B1\" Name=\"Q&amp;A\"/>"), false, {},
          Fixed(false, { "R&&D", "Q&&A" }) },
    };
    // One menu serves every case: SetTree replaces the tree, and DoShowAd switches the banner on
    // or off before each Open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu.SetTree(LoadedTree(folder, c.tree));
        menu.DoShowAd(c.banner ? 1 : 0);
        EXPECT_EQ(Open(c.path), c.texts);
    }
}

TEST_F(MenuTest, EmptyIsGreyedWithValueOneAndTheBannerIsMeasuredOnlyWhenShown)
{
    menu.SetTree(LoadedTree(folder, TreeXml("", "")));
    // Before DoShowAd(1), the banner item has no measured size.
    EXPECT_FALSE(menu.MeasureItem(BMenu::BannerId));
    bool greyed = false;
    int value = 0;
    bool banner = true;
    Track({ [&](QMenu& popup) {
        QAction* empty = ActionNamed(popup, "(Empty)");
        ASSERT_NE(empty, nullptr);
        greyed = !empty->isEnabled();
        value = empty->data().toInt();
        // The banner must be absent both as an action and as a widget.
        banner = ActionNamed(popup, "PicturePlace") != nullptr || menu.BannerWidget() != nullptr;
        PressKey(popup, Qt::Key_Escape);
    } });
    EXPECT_TRUE(greyed);
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(banner);
    menu.DoShowAd(1);
    EXPECT_EQ(menu.MeasureItem(BMenu::BannerId), QSize(468, 60));
    // 16 is the Add command's ID (see Command(16) below); it has no measured size.
    EXPECT_FALSE(menu.MeasureItem(16));
}

TEST_F(MenuTest, SubmenusAreFilledOnceWhenFirstHighlighted)
{
    menu.SetTree(LoadedTree(folder, kTree));
    std::vector<std::size_t> counts;
    Track({ [&](QMenu& popup) {
        QAction* news = ActionNamed(popup, "News");
        ASSERT_NE(news, nullptr);
        counts.push_back(news->menu()->actions().size()); // not built yet
        Highlight(popup, *news);
        counts.push_back(news->menu()->actions().size());
        Highlight(popup, *ActionNamed(popup, "Work"));
        Highlight(popup, *news);
        counts.push_back(news->menu()->actions().size());
        PressKey(popup, Qt::Key_Right);
    },
            [&](QMenu& submenu) {
                counts.push_back(submenu.actions().size());
                PressKey(submenu, Qt::Key_Escape);
            },
            [&](QMenu& root) {
                counts.push_back(ActionNamed(root, "News")->menu()->actions().size());
                PressKey(root, Qt::Key_Escape);
            } });
    // The counts are 0 before the first highlight and 2 (Paper, Radio) after it. Highlighting News
    // again after Work adds nothing, and the submenu and the root both still see 2.
    EXPECT_EQ(counts, (std::vector<std::size_t> { 0, 2, 2, 2, 2 }));
}

TEST_F(MenuTest, ChoosingABookmarkReturnsItAndItStaysReadable)
{
    menu.SetTree(LoadedTree(folder, kTree));
    ui::MenuChoice choice = Track({ [&](QMenu& popup) {
                                       Highlight(popup, *ActionNamed(popup, "News"));
                                       PressKey(popup, Qt::Key_Right);
                                   },
                                    [&](QMenu& submenu) {
                                        Highlight(submenu, *ActionNamed(submenu, "Radio"));
                                        PressKey(submenu, Qt::Key_Return);
                                    } });
    ASSERT_EQ(choice.What(), ui::MenuChoice::Kind::Bookmark);
    // A bookmark choice carries command ID 0.
    EXPECT_EQ(choice.CommandId(), 0);
    EXPECT_EQ(choice.Bookmark()->ID(), "B4");
    EXPECT_EQ(choice.Bookmark()->Link(), "http://radio/");
    EXPECT_EQ(menu.Popup(), nullptr) << "the popups are gone after the call";

    // The next run discards the menu's items; the choice keeps its bookmark.
    Track({ [&](QMenu& popup) { PressKey(popup, Qt::Key_Escape); } });
    EXPECT_EQ(choice.Bookmark()->Link(), "http://radio/");
}

TEST_F(MenuTest, TheFixedCommandsAndEscape)
{
    menu.SetTree(LoadedTree(folder, kTree));
    using Step = std::function<void(QMenu&)>;
    auto choose = [](const char* text) -> Step {
        return [text](QMenu& m) {
            Highlight(m, *ActionNamed(m, text));
            PressKey(m, Qt::Key_Return);
        };
    };
    auto open = [](const char* text) -> Step {
        return [text](QMenu& m) {
            Highlight(m, *ActionNamed(m, text));
            PressKey(m, Qt::Key_Right);
        };
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
        ui::MenuChoice expected;
    } cases[] = {
        { "Add", { choose("&Add to Bookmarks...") }, ui::MenuChoice::Command(16) },
        { "Manage", { choose("&Manage Bookmarks...") }, ui::MenuChoice::Command(18) },
        { "mnemonic", { [](QMenu& m) { PressKey(m, Qt::Key_M); } }, ui::MenuChoice::Command(18) },
        { "Escape", { [](QMenu& m) { PressKey(m, Qt::Key_Escape); } }, ui::MenuChoice() },
        { "greyed (Empty)",
          { open("Only folders"), open("Inner"), open("Empty"),
            [&](QMenu& empty) {
                // Return on the greyed item chooses nothing, so the step closes the root itself to
                // end tracking.
                PressKey(empty, Qt::Key_Return);
                menu.Popup()->close();
            } },
          ui::MenuChoice() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Track(c.steps), c.expected);
    }
}

TEST_F(MenuTest, TheRightButtonChoosesNothingAndReachesTheShortcutRow)
{
    menu.SetTree(LoadedTree(folder, kTree));
    Texts_t shortcut;
    ui::MenuChoice choice = Track({ [&](QMenu& popup) {
                                       QAction* zeta = ActionNamed(popup, "Zeta");
                                       // ItemOf gives the bookmark behind a bookmark action and
                                       // null for a folder's action.
                                       EXPECT_EQ(menu.ItemOf(zeta)->ID(), "B1");
                                       EXPECT_EQ(menu.ItemOf(ActionNamed(popup, "News")), nullptr);
                                       // The bookmark's shortcut menu opens over the popup; Escape closes it alone.
                                       QTimer::singleShot(0, [&] {
                                           auto* opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                                           if (opened != nullptr && opened != &popup) {
                                               shortcut = testing_support::Texts(*opened);
                                               PressKey(*opened, Qt::Key_Escape);
                                           }
                                       });
                                       const QPoint at = popup.actionGeometry(zeta).center();
                                       QTest::mouseClick(&popup, Qt::RightButton, {}, at);
                                   },
                                    [&](QMenu& popup) {
                                        // The second step runs when the root popup is active
                                        // again; Escape there ends tracking with no choice.
                                        EXPECT_EQ(&popup, menu.Popup());
                                        PressKey(popup, Qt::Key_Escape);
                                    } });
    EXPECT_EQ(shortcut, (Texts_t { "Delete", "Property" }));
    EXPECT_TRUE(choice.IsNothing());
}

TEST_F(MenuTest, ABookmarksObjectIsMadeWhenFirstAskedForAndFromTheTreeAsItIsThen)
{
    auto tree = LoadedTree(folder, TreeXml("", "<Bookmark ID='K' Name='Kept' Link='http://kept/'/>"
                                               "<Bookmark ID='C' Name='Changed' Link='http://old/'/>"
                                               "<Bookmark ID='G' Name='Gone' Link='http://gone/'/>"));
    menu.SetTree(tree);
    QMenu popup;
    // Fills the root level into a standalone QMenu, without tracking.
    menu.ShowBranch(popup, std::string());
    QAction* kept = ActionNamed(popup, "Kept");
    QAction* changed = ActionNamed(popup, "Changed");
    QAction* gone = ActionNamed(popup, "Gone");
    ASSERT_TRUE(kept && changed && gone);
    const std::shared_ptr<BItem> keptItem = menu.ItemOf(kept);
    ASSERT_NE(keptItem, nullptr);
    EXPECT_EQ(menu.ItemOf(kept), keptItem) << "made once";

    // A reload frees every element the level was read from: what is asked for
    // now comes from the element that carries the same ID, or is null.
    tree->ApplyXml(TreeXml("", "<Bookmark ID='G2' Name='Other' Link='http://other/'/>"
                               "<Bookmark ID='C' Name='Changed' Link='http://new/'/>"
                               "<Bookmark ID='K' Name='Kept' Link='http://kept/'/>"));
    // Kept was made before the reload, so ItemOf keeps returning it. Changed is made only now,
    // from the new element with ID C. Gone's ID no longer appears in the tree.
    EXPECT_EQ(menu.ItemOf(kept), keptItem);
    auto changedItem = std::dynamic_pointer_cast<BBookmark>(menu.ItemOf(changed));
    ASSERT_NE(changedItem, nullptr);
    EXPECT_EQ(changedItem->Link(), "http://new/");
    EXPECT_EQ(menu.ItemOf(gone), nullptr);
}
