// The desktop host's first run on Qt's offscreen platform: a data folder whose
// settings name no account opens the account setup before anything is asked
// of the service. Saved, the account is stored (its token, never the password)
// and the first sync brings the service's tree; closed, the host runs not set up
// with the commands that need a tree greyed until a tree comes.

#include "DesktopTestSupport.h"

#include "BookmarkTreeView.h"
#include "MainWindow.h"
#include "SyncController.h"

#include "foundation/BConfig.h"
#include "support/SignedInClient.h"
#include "ui/SetupWindow.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace desktop_test;
using testing_support::ProcessUntil;
using testing_support::WhenModalOpens;

namespace {

template <typename Control>
Control* Child(const QWidget& window, const char* name)
{
    auto* control = window.findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// Replaces the text of `field` as a user does: select all, then type.
void Type(QWidget& window, const char* field, const std::string& text)
{
    auto* edit = Child<QLineEdit>(window, field);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

// PNGs go to $LARKSPUR_SHOTS_DIR when it is set, for a reviewer to look at.
void Shoot(QWidget& widget, const char* name)
{
    const QImage image = testing_support::Render(widget);
    EXPECT_FALSE(image.isNull());
    if (const char* shots = std::getenv("LARKSPUR_SHOTS_DIR")) {
        EXPECT_TRUE(image.save(QString("%1/%2.png").arg(shots, name))) << shots;
    }
}

// Fills the setup window with the service's address and an account, and saves.
void SaveAccount(QWidget& setup, const std::string& url)
{
    Type(setup, "url", url);
    Type(setup, "userName", "alice");
    Type(setup, "password", "secret");
    QTest::mouseClick(Child<QPushButton>(setup, "save"), Qt::LeftButton);
}

// Which of the window's commands can be used, as "name:on"/"name:off".
std::string Commands(const desktop::MainWindow& window)
{
    std::string states;
    for (const char* name : { "bookmarks", "add", "manage", "tools", "syncNow" }) {
        const auto* command = window.findChild<QAction*>(QString::fromLatin1(name));
        states += (states.empty() ? "" : " ") + std::string(name) + (command && command->isEnabled() ? ":on" : ":off");
    }
    return states;
}

// The entries of the window's tools menu as "text:on"/"text:off"; the menu is
// dismissed. `shot` names a PNG of it.
std::string ToolsEntries(desktop::MainWindow& window, const char* shot)
{
    std::string entries;
    testing_support::WhenMenuOpens({ [&](QMenu& tools) {
        for (const QAction* entry : tools.actions())
            if (!entry->isSeparator())
                entries += (entries.empty() ? "" : " ") + entry->text().toStdString() + (entry->isEnabled() ? ":on" : ":off");
        Shoot(tools, shot);
        testing_support::PressKey(tools, Qt::Key_Escape);
    } });
    EXPECT_EQ(window.OpenTools(), 0);
    return entries;
}

// What shows as the setup window opens on a first run: over the host, which
// says it is not set up (not that it connects), shows no tree, offers only
// the commands that need none and has asked the service nothing.
const std::string kSetupFirst = "ui::SetupWindow over the host; \"Not set up: no account in the settings\"; "
                                "bookmarks:off add:off manage:off tools:on syncNow:on; 0 items; 0 calls";

class FirstRun : public testing_support::ServiceAndClient
{
protected:
    testing_support::TempDataFolder scratch;
    std::multiset<std::string> seeded;
    const std::string settingsBefore = client.Read("Config.xml");
    int seedingCalls = 0;

    void SetUp() override
    {
        SeedService(service, token, scratch);
        seeded = TreeItems(scratch.Path() + "seed");
        seedingCalls = Asked();
        ServiceAndClient::SetUp();
        ASSERT_FALSE(desktop::SyncController::HasAccount()) << settingsBefore;
        ASSERT_FALSE(client.Exists("BookmarkTree.xml"));
    }

    // Calls on the service since the seeding.
    int Asked() const
    {
        int calls = 0;
        for (const char* operation : { "GetLastUpdateData", "DownloadTree", "UploadTree", "GetUser", "Login" })
            calls += service.RequestCount(operation);
        return calls - seedingCalls;
    }

    // Shows `window` and runs SetUpAndStart as the program does, with
    // `inSetup` run in the window that opens first. Returns what showed then
    // (see kSetupFirst).
    std::string RunFirst(desktop::MainWindow& window, std::function<void(QWidget&)> inSetup)
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        std::string shown = "nothing";
        WhenModalOpens([&](QWidget& modal) {
            shown = std::string(modal.metaObject()->className()) + (modal.parentWidget() == &window ? " over the host; " : "; ")
                    + "\"" + Child<QLabel>(window, "syncState")->text().toStdString() + "\"; " + Commands(window) + "; "
                    + std::to_string(window.View().topLevelItemCount()) + " items; " + std::to_string(Asked()) + " calls";
            inSetup(modal);
        });
        window.SetUpAndStart();
        return shown;
    }

    static bool Settled(desktop::MainWindow& window)
    {
        return window.Sync().Status().state != desktop::SyncStatus::State::Starting && !window.Sync().Busy();
    }
};

} // namespace

TEST_F(FirstRun, TheSetupWindowComesFirstAndTheSavedAccountSyncsTheServicesTree)
{
    desktop::MainWindow window;
    const std::string shown = RunFirst(window, [&](QWidget& setup) {
        Shoot(window, "desktop-first-run-behind-setup");
        Shoot(setup, "desktop-first-run-setup");
        SaveAccount(setup, service.Url());
    });
    EXPECT_EQ(shown, kSetupFirst);

    ASSERT_TRUE(ProcessUntil([&] { return Settled(window); })) << window.Sync().Status().Text();
    EXPECT_EQ(window.Sync().Status().state, desktop::SyncStatus::State::InSync) << window.Sync().Status().Text();
    EXPECT_EQ(Commands(window), "bookmarks:on add:on manage:on tools:on syncNow:on");
    EXPECT_EQ(Child<QLabel>(window, "syncState")->text(), "In sync");
    EXPECT_EQ(TreeItems(client.Path()), seeded);
    ASSERT_EQ(window.View().topLevelItemCount(), 2);
    EXPECT_EQ(window.View().topLevelItem(0)->text(0), "News");
    EXPECT_EQ(window.View().topLevelItem(1)->text(0), "Debian");
    EXPECT_EQ(window.View().findItems("LWN", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);

    // The account is stored as a token made from the name and password (the
    // sync above signed in with it); the password itself is nowhere.
    BConfig settings;
    EXPECT_EQ(settings.Options("Service/Url"), service.Url());
    const std::string storedToken = settings.Options("Security/Token");
    EXPECT_FALSE(storedToken.empty());
    const std::string stored = client.Read("Config.xml");
    EXPECT_NE(stored.find("<Token>" + storedToken + "</Token>"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("secret"), std::string::npos) << stored;
    Shoot(window, "desktop-first-run-synced");
}

// Decision of the host: closed without saving, it starts all the same, shows
// why nothing syncs and asks the service nothing; the next run asks again.
TEST_F(FirstRun, ClosingTheSetupWindowLeavesTheHostRunningNotSetUp)
{
    desktop::MainWindow window;
    const std::string shown = RunFirst(window, [](QWidget& setup) {
        Type(setup, "userName", "alice");
        Type(setup, "password", "secret");
        QTest::mouseClick(Child<QPushButton>(setup, "close"), Qt::LeftButton);
    });
    EXPECT_EQ(shown, kSetupFirst);

    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Sync().Status().state, desktop::SyncStatus::State::NotSetUp);
    EXPECT_EQ(Child<QLabel>(window, "syncState")->text(), "Not set up: no account in the settings");
    EXPECT_EQ(window.View().topLevelItemCount(), 0);
    window.findChild<QAction*>("syncNow")->trigger();
    EXPECT_EQ(window.Sync().Status().state, desktop::SyncStatus::State::NotSetUp);
    ProcessUntil([] { return false; }, std::chrono::milliseconds(200)); // room for a stray call to show
    EXPECT_EQ(Asked(), 0);
    EXPECT_EQ(client.Read("Config.xml"), settingsBefore);
    EXPECT_FALSE(client.Exists("BookmarkTree.xml"));
    EXPECT_FALSE(desktop::SyncController::HasAccount());
    Shoot(window, "desktop-first-run-not-set-up");
}

// Without an account there is no tree: the commands that would edit it are
// greyed (the tools menu's Import too, while its Setup Util stays), and called all the same they open nothing, report nothing and count
// nothing as waiting. Set up later (as the setup program does) and synced,
// the tree comes and the commands with it.
TEST_F(FirstRun, WithoutATreeItsCommandsAreGreyedUntilTheAccountIsSetUpAndSynced)
{
    desktop::MainWindow window;
    RunFirst(window, [](QWidget& setup) { QTest::mouseClick(Child<QPushButton>(setup, "close"), Qt::LeftButton); });
    EXPECT_EQ(Commands(window), "bookmarks:off add:off manage:off tools:on syncNow:on");
    EXPECT_EQ(ToolsEntries(window, "desktop-not-set-up-tools"), "&Import:off &Setup Util:on &About Fernwick service:on");

    // Any window these open is noted and closed, so that a fault shows as a failure.
    std::string opened;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* shown : { QApplication::activeModalWidget(), QApplication::activePopupWidget() }) {
            if (shown != nullptr) {
                opened += shown->metaObject()->className() + (": " + shown->windowTitle().toStdString()) + "; ";
                shown->close();
            }
        }
    });
    watch.start(50);
    window.findChild<QAction*>("add")->trigger();
    window.findChild<QAction*>("bookmarks")->trigger();
    EXPECT_EQ(window.AddCurrentPage(), 2);
    EXPECT_FALSE(window.OpenBookmarks().Bookmark());
    ProcessUntil([] { return false; }, std::chrono::milliseconds(200));
    watch.stop();
    EXPECT_EQ(opened, "");
    EXPECT_EQ(window.Sync().PendingChanges(), 0u);
    EXPECT_EQ(Child<QLabel>(window, "syncState")->text(), "Not set up: no account in the settings");
    EXPECT_FALSE(client.Exists("BookmarkTree.xml"));

    ui::SetupWindow setup;
    setup.show();
    SaveAccount(setup, service.Url());
    ASSERT_TRUE(desktop::SyncController::HasAccount());
    window.findChild<QAction*>("syncNow")->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return window.Sync().Status().state == desktop::SyncStatus::State::InSync && !window.Sync().Busy(); }))
        << window.Sync().Status().Text();
    EXPECT_EQ(Commands(window), "bookmarks:on add:on manage:on tools:on syncNow:on");
    EXPECT_EQ(ToolsEntries(window, "desktop-synced-tools"), "&Import:on &Setup Util:on &About Fernwick service:on");
    EXPECT_EQ(window.View().topLevelItemCount(), 2);
    EXPECT_EQ(TreeItems(client.Path()), seeded);
    EXPECT_EQ(window.Sync().PendingChanges(), 0u);
}
