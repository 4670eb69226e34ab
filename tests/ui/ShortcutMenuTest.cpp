// The shortcut menu inside the open bookmark menu against the reference
// service: what a right click opens, Delete and Property.

#include "PropertyTestSupport.h"

#include "ads/BCache.h"
#include "tree/BTree.h"
#include "ui/BMenu.h"
#include "ui/HostWindow.h"
#include "xml/Document.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace property_test;
using testing_support::ActionNamed;
using testing_support::Highlight;
using testing_support::PressKey;
using testing_support::Texts;
using Step = std::function<void(QMenu&)>;
using Texts_t = std::vector<std::string>;

namespace {

const Texts_t kFixed { "&Add to Bookmarks...", "&Manage Bookmarks...", "-" };

Texts_t Fixed(Texts_t rest)
{
    Texts_t texts = kFixed;
    texts.insert(texts.end(), rest.begin(), rest.end());
    return texts;
}

Step Open(const QString& folder)
{
    return [folder](QMenu& popup) {
        QAction* action = ActionNamed(popup, folder);
        ASSERT_NE(action, nullptr) << folder.toStdString();
        Highlight(popup, *action);
        PressKey(popup, Qt::Key_Right);
    };
}

// The popup that opens over `level` next (the shortcut menu), handed to
// `step` from inside its own loop.
void WhenShortcutOpens(QMenu* level, std::function<void(QMenu&)> step,
                       std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now()
                                                                        + std::chrono::seconds(10))
{
    QTimer::singleShot(0, [level, step = std::move(step), deadline]() mutable {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup == nullptr || popup == level || !popup->isVisible()) {
            if (std::chrono::steady_clock::now() < deadline)
                WhenShortcutOpens(level, std::move(step), deadline);
            else
                ADD_FAILURE() << "no shortcut menu opened";
            return;
        }
        step(*popup);
    });
}

// Chooses `text` in the shortcut menu that the next right click on `level` opens.
void ChooseInShortcut(QMenu& level, const QString& text)
{
    WhenShortcutOpens(&level, [text](QMenu& shortcut) {
        QAction* action = ActionNamed(shortcut, text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        Highlight(shortcut, *action);
        PressKey(shortcut, Qt::Key_Return);
    });
}

// Right-clicks `action` of `popup` with the cursor over it, as a user does.
void RightClick(QMenu& popup, QAction* action)
{
    ASSERT_NE(action, nullptr);
    const QPoint at = popup.actionGeometry(action).center();
    QCursor::setPos(popup.mapToGlobal(at));
    QTest::mouseClick(&popup, Qt::RightButton, {}, at);
}

class ShortcutMenu : public ServiceTree
{
protected:
    ui::HostWindow host;
    BMenu menu;

    void SetUp() override
    {
        BCache::Unload();
        ServiceTree::SetUp();
        menu.SetTree(tree);
        host.Route(&menu);
    }
    void TearDown() override
    {
        EXPECT_TRUE(BMenu::WaitForBannerThreads(std::chrono::seconds(20)));
        testing_support::ProcessUntil([] { return false; }, std::chrono::milliseconds(10));
        BCache::Unload();
    }

    ui::MenuChoice Track(std::vector<Step> steps)
    {
        testing_support::WhenMenuOpens(std::move(steps));
        return menu.TrackMenu(host.Window(), QPoint(10, 10));
    }

    // Closes every popup of the bookmark menu.
    Step CloseAll()
    {
        return [this](QMenu& popup) {
            popup.close();
            if (QMenu* root = menu.Popup())
                root->close();
        };
    }

    // The texts of the level reached through `path`, in a run of its own.
    Texts_t OpenTexts(const std::vector<QString>& path)
    {
        Texts_t texts;
        std::vector<Step> steps;
        for (const QString& folder : path)
            steps.push_back(Open(folder));
        steps.push_back([&](QMenu& level) {
            texts = Texts(level);
            CloseAll()(level);
        });
        Track(std::move(steps));
        return texts;
    }

    std::vector<std::string> TreeOutline() const { return Outline(tree->GetDOM()->Xml()); }
};

} // namespace

TEST_F(ShortcutMenu, OnlyABookmarkOpensItAtTheRootAndInASubmenu)
{
    using Pick = std::function<QAction*(QMenu&)>;
    auto named = [](const char* text) -> Pick { return [text](QMenu& m) { return ActionNamed(m, text); }; };
    const struct
    {
        const char* name;
        std::vector<QString> path;
        Pick target;
        Texts_t opened;
    } cases[] = {
        { "bookmark at the root", {}, named("Zeta"), { "Delete", "Property" } },
        { "bookmark in a submenu", { "News" }, named("Paper"), { "Delete", "Property" } },
        { "folder", {}, named("News"), {} },
        { "command", {}, named("&Add to Bookmarks..."), {} },
        { "separator", {}, [](QMenu& m) { return m.actions().at(2); }, {} },
        { "(Empty)", { "Empty" }, named("(Empty)"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texts_t opened;
        std::vector<Step> steps;
        for (const QString& folder : c.path)
            steps.push_back(Open(folder));
        steps.push_back([&](QMenu& level) {
            // Whatever opens over the level is read and closed; nothing opening
            // leaves the level active.
            QTimer::singleShot(0, [&] {
                auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (popup != nullptr && popup != &level) {
                    opened = Texts(*popup);
                    popup->close();
                }
            });
            RightClick(level, c.target(level));
        });
        steps.push_back(CloseAll());
        EXPECT_TRUE(Track(std::move(steps)).IsNothing());
        EXPECT_EQ(opened, c.opened);
    }
    EXPECT_EQ(TreeOutline().size(), 5u);
}

// Qt closes every open popup when a modal window shows, so the question
// closes the bookmark menu: each deletion is one run of the menu. The item
// still leaves the (closed) level, as it would an open one.
TEST_F(ShortcutMenu, DeleteAndYesTakesTheBookmarkOutOfTheMenuTheTreeTheFileAndTheService)
{
    const int uploads = service.RequestCount("UploadTree");
    const struct
    {
        std::vector<QString> path;
        const char* name;
        Texts_t levelAfter;
    } cases[] = {
        { {}, "Zeta", Fixed({ "News", "Empty" }) },
        { { "News" }, "Paper", { "Radio && more" } },
        { { "News" }, "Radio && more", { "(Empty)" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString question;
        Texts_t levelAfter;
        bool lastGreyed = false;
        bool menuOpen = true;
        std::vector<Step> steps;
        for (const QString& folder : c.path)
            steps.push_back(Open(folder));
        steps.push_back([&](QMenu& level) {
            ChooseInShortcut(level, "Delete");
            AnswerNextBox(&question, QMessageBox::Yes);
            RightClick(level, ActionNamed(level, c.name));
            levelAfter = Texts(level);
            lastGreyed = !level.actions().constLast()->isEnabled();
            menuOpen = menu.Popup()->isVisible() || level.isVisible();
        });
        EXPECT_TRUE(Track(std::move(steps)).IsNothing());
        EXPECT_EQ(question, "Are you sure you want to delete the bookmark?");
        EXPECT_EQ(levelAfter, c.levelAfter);
        EXPECT_EQ(lastGreyed, c.levelAfter.back() == "(Empty)");
        EXPECT_FALSE(menuOpen);
    }

    const std::vector<std::string> folders { "Folder F1 News", "Folder F2 Empty" };
    EXPECT_EQ(TreeOutline(), folders);
    EXPECT_EQ(Outline(client.Read("BookmarkTree.xml")), folders);
    EXPECT_EQ(ServiceOutline(), folders);
    EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
    EXPECT_EQ(service.RequestCount("UploadTree"), uploads + 3);

    // The next run shows the emptied folder as such.
    EXPECT_EQ(OpenTexts({ "News" }), Texts_t { "(Empty)" });
}

TEST_F(ShortcutMenu, DeleteAndNoRemovesNothing)
{
    const int uploads = service.RequestCount("UploadTree");
    Texts_t newsAfter;
    Track({ Open("News"), [&](QMenu& news) {
               ChooseInShortcut(news, "Delete");
               AnswerNextBox(nullptr, QMessageBox::No);
               RightClick(news, ActionNamed(news, "Paper"));
               newsAfter = Texts(news);
           } });
    EXPECT_EQ(newsAfter, (Texts_t { "Radio && more", "Paper" }));
    EXPECT_EQ(TreeOutline().size(), 5u);
    EXPECT_EQ(ServiceOutline(), TreeOutline());
    EXPECT_EQ(service.RequestCount("UploadTree"), uploads);
}

TEST_F(ShortcutMenu, AFailedSendIsShownAndTheDeleteGoesWithTheNextSave)
{
    Texts_t newsAfter;
    QString shown;
    Track({ Open("News"), [&](QMenu& news) {
               // The banners of the open levels are in before the outage, so
               // that the only failure is the send.
               ASSERT_TRUE(BMenu::WaitForBannerThreads(std::chrono::seconds(20)));
               service.Stop();
               ChooseInShortcut(news, "Delete");
               WhenModalOpens([&](QWidget& question) {
                   // The error follows the answer.
                   AnswerNextBox(&shown, QMessageBox::Ok, &question);
                   qobject_cast<QMessageBox*>(&question)->button(QMessageBox::Yes)->click();
               });
               RightClick(news, ActionNamed(news, "Paper"));
               newsAfter = Texts(news);
           } });
    EXPECT_TRUE(shown.startsWith("Unable to send the receipt")) << shown.toStdString();
    EXPECT_EQ(newsAfter, Texts_t { "Radio && more" });
    EXPECT_EQ(TreeOutline().size(), 4u);
    EXPECT_NE(client.Read("ReceiptTree.xml").find("B3"), std::string::npos);

    service.Start();
    tree->SaveTreeChanges();
    EXPECT_EQ(ServiceOutline(), TreeOutline());
}

TEST_F(ShortcutMenu, PropertyClosesTheMenuAndTheEditReachesTheService)
{
    bool menuOpenUnderDialog = true;
    QString title;
    ui::MenuChoice choice = Track({ Open("News"), [&](QMenu& news) {
                                       ChooseInShortcut(news, "Property");
                                       WhenModalOpens([&](QWidget& dialog) {
                                           title = dialog.windowTitle();
                                           menuOpenUnderDialog = QApplication::activePopupWidget() != nullptr
                                                                 || (menu.Popup() != nullptr && menu.Popup()->isVisible());
                                           SetText(dialog, 7004, "Radio 5");
                                           Click(dialog, 1);
                                       });
                                       RightClick(news, ActionNamed(news, "Radio && more"));
                                   } });
    EXPECT_TRUE(choice.IsNothing());
    EXPECT_EQ(title, "Bookmark Property");
    EXPECT_FALSE(menuOpenUnderDialog);
    EXPECT_EQ(ServiceOutline().at(1), "Bookmark B2 Radio 5 in F1 http://radio/ 'Live\nand loud'");
    EXPECT_EQ(ServiceOutline(), TreeOutline());

    // Unchanged, OK sends nothing.
    const int uploads = service.RequestCount("UploadTree");
    choice = Track({ [&](QMenu& root) {
        ChooseInShortcut(root, "Property");
        WhenModalOpens([&](QWidget& dialog) { Click(dialog, 1); });
        RightClick(root, ActionNamed(root, "Zeta"));
    } });
    EXPECT_TRUE(choice.IsNothing());
    EXPECT_EQ(service.RequestCount("UploadTree"), uploads);
}

// The shortcut menu over the open bookmark menu and its submenu, as one
// screen, written to $LARKSPUR_SHOTS_DIR when it is set.
TEST_F(ShortcutMenu, RendersTheShortcutMenuOverTheOpenMenuToPng)
{
    QImage screen;
    Track({ Open("News"), [&](QMenu& news) {
               WhenShortcutOpens(&news, [&](QMenu& shortcut) {
                   std::vector<QWidget*> windows { menu.Popup(), &news, &shortcut };
                   QRect area;
                   for (QWidget* window : windows)
                       area |= window->frameGeometry();
                   screen = QImage(area.size(), QImage::Format_RGB32);
                   screen.fill(QColor(0x3a, 0x6e, 0xa5));
                   QPainter painter(&screen);
                   for (QWidget* window : windows)
                       painter.drawImage(window->frameGeometry().topLeft() - area.topLeft(), testing_support::Render(*window));
                   shortcut.close();
               });
               Highlight(news, *ActionNamed(news, "Paper"));
               RightClick(news, ActionNamed(news, "Paper"));
               CloseAll()(news);
           } });
    ASSERT_FALSE(screen.isNull());
    if (const char* shots = std::getenv("LARKSPUR_SHOTS_DIR")) {
        EXPECT_TRUE(screen.save(QString("%1/shortcut-menu.png").arg(shots))) << shots;
    }
}
