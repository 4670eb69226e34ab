// The tools menu and the about and upgrade pages, with real widgets offscreen
// and the reference service on 127.0.0.1.
#include "UiTestSupport.h"

#include "foundation/BConfig.h"
#include "foundation/BUtil.h"
#include "server/Administration.h"
#include "support/SignedInClient.h"
#include "support/TempDataFolder.h"
#include "ui/BImage.h"
#include "ui/BMenu.h"
#include "ui/DlgAbout.h"
#include "ui/DlgImport.h"
#include "ui/DlgUpgrade.h"
#include "ui/HtmlView.h"
#include "xml/Document.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>

using testing_support::ActionNamed;
using testing_support::Highlight;
using testing_support::PressKey;
using testing_support::ProcessUntil;
using testing_support::TempDataFolder;
using testing_support::Texts;
using testing_support::WhenMenuOpens;
using testing_support::WhenModalOpens;

// Takes the addresses QDesktopServices would hand to the system's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Registers this object for http and https, so QDesktopServices::openUrl calls Open with the
    // address instead of starting a browser.
    UrlCatcher()
    {
        for (const char* scheme : { "http", "https" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    // Removes both handlers, so later openUrl calls do not reach a destroyed object.
    ~UrlCatcher() override
    {
        for (const char* scheme : { "http", "https" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Every address received, in arrival order.
    std::vector<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

namespace {

// Closes the next message box and returns its text through `shown`.
void TakeMessageBox(QString& shown, QWidget* besides = nullptr)
{
    // The caller's `shown` is captured by reference and must outlive the callback. A window that
    // is not a message box leaves `shown` unchanged and stays open.
    WhenModalOpens(
        [&shown](QWidget& box) {
            if (auto* message = qobject_cast<QMessageBox*>(&box)) {
                shown = message->text();
                message->accept();
            }
        },
        besides);
}

// Chooses the tools menu entry `text` (in the Import submenu when `inImport`).
std::vector<std::function<void(QMenu&)>> Choose(const QString& text, bool inImport = false)
{
    // Returns one callback for each menu level. A top-level entry needs one callback. An Import
    // entry needs two: the first opens the submenu with Right, the second picks the entry with
    // Return.
    if (!inImport)
        return { [text](QMenu& tools) {
            Highlight(tools, *ActionNamed(tools, text));
            PressKey(tools, Qt::Key_Return);
        } };
    return { [](QMenu& tools) {
                Highlight(tools, *ActionNamed(tools, QStringLiteral("&Import")));
                PressKey(tools, Qt::Key_Right);
            },
             [text](QMenu& import) {
                 Highlight(import, *ActionNamed(import, text));
                 PressKey(import, Qt::Key_Return);
             } };
}

QPushButton* Button(const ui::DHtmlDialog& dialog)
{
    // Finds the button by its page id "ButtonOK". A missing control, or one that is not a push
    // button, records a non-fatal failure and returns null.
    auto* button = qobject_cast<QPushButton*>(dialog.Page().Control("ButtonOK"));
    EXPECT_NE(button, nullptr);
    return button;
}

QCheckBox* RemindLater(const DlgUpgrade& dialog)
{
    // Finds the checkbox by its page id "remindLater"; if it is absent, this records a failure and
    // returns null.
    auto* box = qobject_cast<QCheckBox*>(dialog.Page().Control("remindLater"));
    EXPECT_NE(box, nullptr);
    return box;
}

template <typename Dialog>
std::unique_ptr<Dialog> Shown()
{
    // Waits until the window is exposed, so geometry and painting are in place before the test
    // reads them.
    auto dialog = std::make_unique<Dialog>();
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
}

// The file's content and its inode: a rewrite through rename shows in the inode.
std::pair<std::string, ino_t> Snapshot(const TempDataFolder& folder, const char* name)
{
    // Pairs the content with the inode, so a comparison catches changed bytes and also a file
    // replaced by rename with the same bytes.
    struct stat info {};
    EXPECT_EQ(::stat(folder.File(name).c_str(), &info), 0);
    return { folder.Read(name), info.st_ino };
}

class ToolsMenu : public ::testing::Test
{
protected:
    TempDataFolder client;
    BMenu menu;

    void SetUp() override { client.Use(); }

    // A stand-in setup program: notes its arguments, then waits for "go".
    void PlaceSetupUtil()
    {
        // The script writes its argument count to a temp file and renames it, so "began" only ever
        // appears complete. It then checks for "go" every 50 ms and touches "ended" once it sees
        // it.
        client.Write(BMenu::SetupUtilName, "#!/bin/sh\n"
                                           "d=\"$(dirname \"$0\")\"\n"
                                           "echo \"$#\" > \"$d/began.tmp\" && mv \"$d/began.tmp\" \"$d/began\"\n"
                                           "while [ ! -e \"$d/go\" ]; do sleep 0.05; done\n"
                                           "touch \"$d/ended\"\n");
        // owner_all gives the owner execute permission, which the script needs to run through its
        // shebang.
        std::filesystem::permissions(client.File(BMenu::SetupUtilName), std::filesystem::perms::owner_all);
    }
};

} // namespace

// Checks the tools menu contents and the command ids of its entries, then dismisses the menu
// without choosing anything.
TEST_F(ToolsMenu, HoldsItsEntriesInOrderAndDismissingReturnsZero)
{
    std::vector<std::string> root;
    std::vector<std::string> import;
    std::vector<int> ids;
    WhenMenuOpens({ [&](QMenu& tools) {
        root = Texts(tools);
        QMenu* submenu = ActionNamed(tools, QStringLiteral("&Import"))->menu();
        // Inside the lambda, ASSERT only returns from the lambda, so the ids below are then left
        // unfilled.
        ASSERT_NE(submenu, nullptr);
        import = Texts(*submenu);
        for (QAction* action : submenu->actions())
            ids.push_back(action->data().toInt());
        for (QAction* action : tools.actions())
            ids.push_back(action->data().toInt());
        // Escape dismisses the menu without choosing an entry, so TrackToolsMenu returns 0.
        PressKey(tools, Qt::Key_Escape);
    } });
    EXPECT_EQ(menu.TrackToolsMenu(nullptr, QPoint(20, 20)), 0);
    EXPECT_EQ(root, (std::vector<std::string> { "&Import", "&Setup Util", "-", "&About Fernwick service" }));
    EXPECT_EQ(import, (std::vector<std::string> { "From Internet &Explorer...", "From a browser's bookmark &file..." }));
    // The two Import entries come first (21, 22). The root's four entries follow, with 0 for the
    // submenu item and for the separator: Import 0, Setup Util 33, separator 0, About 23.
    EXPECT_EQ(ids, (std::vector<int> { 21, 22, 0, 33, 0, 23 }));
}

TEST_F(ToolsMenu, AboutReturnsOneOnceTheDialogClosed)
{
    QString title;
    std::string version;
    bool closed = false;
    WhenMenuOpens(Choose(QStringLiteral("&About Fernwick service")));
    WhenModalOpens([&](QWidget& modal) {
        auto* about = qobject_cast<DlgAbout*>(&modal);
        ASSERT_NE(about, nullptr);
        title = about->windowTitle();
        version = about->Page().ElementText("version");
        QTest::mouseClick(Button(*about), Qt::LeftButton);
        // This is evaluated inside the callback, right after the click, while the dialog pointer
        // is still valid.
        closed = !about->isVisible() && about->result() == 1;
    });
    EXPECT_EQ(menu.TrackToolsMenu(nullptr, QPoint(20, 20)), 1);
    EXPECT_TRUE(closed);
    EXPECT_EQ(title, "About Wrenfold");
    EXPECT_EQ(version, "Version: " + BUtil::GetLocalVersion());
}

TEST_F(ToolsMenu, SetupUtilIsStartedFromTheDataFolderWithoutWaitingForIt)
{
    // The script is placed in the data folder before the menu runs.
    PlaceSetupUtil();
    WhenMenuOpens(Choose(QStringLiteral("&Setup Util")));
    EXPECT_EQ(menu.TrackToolsMenu(nullptr, QPoint(20, 20)), 1);
    // "began" appears only through the rename, so its content is complete once it is seen.
    ASSERT_TRUE(ProcessUntil([&] { return client.Exists("began"); }));
    EXPECT_EQ(client.Read("began"), "0\n"); // no arguments
    // This is checked while the script is still looping on "go", which proves the menu did not
    // wait for it to finish.
    EXPECT_FALSE(client.Exists("ended")) << "the menu returned while the program still runs";
    // Creating "go" releases the script's wait loop.
    client.Write("go", "");
    EXPECT_TRUE(ProcessUntil([&] { return client.Exists("ended"); }));
}

TEST_F(ToolsMenu, AMissingSetupUtilIsReportedAndTheCommandStillFinishes)
{
    QString shown;
    // No script is placed, so starting the program fails.
    WhenMenuOpens(Choose(QStringLiteral("&Setup Util")));
    TakeMessageBox(shown);
    EXPECT_EQ(menu.TrackToolsMenu(nullptr, QPoint(20, 20)), 1);
    // The message begins with the full path of SetupUtil inside the data folder.
    EXPECT_TRUE(shown.startsWith("Unable to start the setup program " + QString::fromStdString(client.File("SetupUtil"))))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("The file does not exist.")) << shown.toStdString();
}

TEST_F(ToolsMenu, EachImportEntryRunsTheImportDialogInItsModeAndReturnsOneOnceItClosed)
{
    const std::pair<const char*, const char*> entries[] = { { "From Internet &Explorer...", "Import Favorites" },
                                                            { "From a browser's bookmark &file...", "Import Bookmarks" } };
    // Each pass sets up new menu and modal callbacks before calling TrackToolsMenu again.
    for (const auto& [entry, title] : entries) {
        QString shown;
        bool wasImport = false;
        WhenMenuOpens(Choose(QString::fromUtf8(entry), true));
        WhenModalOpens([&](QWidget& modal) {
            wasImport = qobject_cast<DlgImport*>(&modal) != nullptr;
            shown = modal.windowTitle();
            // Escape dismisses the import dialog; the command still returns 1 afterwards.
            QTest::keyClick(&modal, Qt::Key_Escape);
        });
        EXPECT_EQ(menu.TrackToolsMenu(nullptr, QPoint(20, 20)), 1) << entry;
        EXPECT_TRUE(wasImport) << entry;
        EXPECT_EQ(shown, title) << entry;
    }
}

TEST(AboutPage, EnterClosesItLikeOk)
{
    TempDataFolder client;
    auto about = Shown<DlgAbout>();
    // Return acts as the default OK button and gives the same result, 1, as a click.
    QTest::keyClick(about.get(), Qt::Key_Return);
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(about->result(), 1);
}

// The pages as the library ships them: ids, texts and the picture's address.
TEST(HtmlPages, CarryTheirElementIdsAndTexts)
{
    struct Expected
    {
        int resource;
        std::map<std::string, std::string> textById; // "" checks presence only
    };
    const Expected pages[] = {
        { DlgAbout::IDH, { { "DlgAbout", "" }, { "version", "Version" }, { "ButtonOK", "" } } },
        { DlgUpgrade::IDH,
          { { "DlgUpgrade", "" },
            { "version", "Version" },
            { "message", "You need to upgrade your Wrenfold Client." },
            { "remindLaterHolder", "Don't remind me until the next version" },
            { "remindLater", "" },
            { "ButtonOK", "" } } },
    };
    for (const Expected& page : pages) {
        xml::Document html;
        // Parses each shipped page as XML; a page that does not parse stops the test.
        ASSERT_TRUE(html.LoadXml(ui::HtmlView::Resource(page.resource).toStdString())) << page.resource;
        for (const auto& [id, text] : page.textById) {
            // The id is passed as the XPath variable $id instead of being spliced into the
            // expression text.
            const xml::Node element = html.SelectSingleNode("//*[@id=$id]", { { "id", id } });
            ASSERT_TRUE(element) << page.resource << " " << id;
            if (!text.empty()) {
                EXPECT_EQ(element.Text(), text) << page.resource << " " << id;
            }
        }
    }
    xml::Document about;
    ASSERT_TRUE(about.LoadXml(ui::HtmlView::Resource(DlgAbout::IDH).toStdString()));
    EXPECT_EQ(about.SelectSingleNode("//input[@id='ButtonOK']").AttributeText("value"), "OK");
    EXPECT_EQ(about.SelectSingleNode("//img").AttributeText("src"), "res:/IMG/#7017");
    EXPECT_TRUE(about.SelectSingleNode("//*[@class='copyright']"));
    // The picture is 41 pixels high; the layout test below relies on that height (5 + 41).
    EXPECT_EQ(BImage::Image(BImage::AboutPicture).size(), QSize(236, 41));

    xml::Document upgrade;
    ASSERT_TRUE(upgrade.LoadXml(ui::HtmlView::Resource(DlgUpgrade::IDH).toStdString()));
    EXPECT_EQ(upgrade.SelectSingleNode("//input[@id='ButtonOK']").AttributeText("value"), "Close");
    EXPECT_EQ(upgrade.SelectSingleNode("//input[@id='remindLater']").AttributeText("type"), "checkbox");
    const xml::Node link = upgrade.SelectSingleNode("//a");
    EXPECT_EQ(link.Text(), "Click here to upgrade");
    EXPECT_EQ(link.AttributeText("href"), "/download/Setup.exe");
    EXPECT_EQ(link.AttributeText("target"), "_blank");
}

TEST(HtmlPages, AreLaidOutAsTheirStylesSay)
{
    TempDataFolder client;
    // Runs the same layout checks on both dialogs; the upgrade page also has the message and the
    // checkbox holder.
    for (bool upgrade : { false, true }) {
        std::unique_ptr<ui::DHtmlDialog> dialog;
        if (upgrade)
            dialog = Shown<DlgUpgrade>();
        else
            dialog = Shown<DlgAbout>();
        const ui::HtmlView& page = dialog->Page();
        // 256 x 94 dialog units, the page filling the dialog.
        EXPECT_EQ(page.geometry(), dialog->rect());
        EXPECT_GT(dialog->width(), 300);
        // OK centred from 50 % minus 27 pixels, 120 pixels down, 55 wide.
        const QRect ok = page.ElementRect("ButtonOK");
        // For example, a page 500 pixels wide puts OK at x 223 (250 - 27) and y 120.
        EXPECT_EQ(ok.topLeft(), QPoint(page.width() / 2 - 27, 120)) << upgrade;
        EXPECT_EQ(ok.width(), 55);
        // The native button sits exactly over the element's rectangle on the page.
        EXPECT_EQ(Button(*dialog)->geometry(), ok);
        EXPECT_EQ(Button(*dialog)->text(), upgrade ? "Close" : "OK");
        // The version 10 pixels in; on the about page below the picture's 5 + 41 pixels.
        const QRect version = page.ElementRect("version");
        EXPECT_EQ(version.left(), 10);
        // On the about page the version is at y 56: the picture's top of 5, plus its height of 41,
        // plus 10.
        EXPECT_EQ(version.top(), upgrade ? 10 : 5 + 41 + 10);
        if (upgrade) {
            EXPECT_EQ(page.ElementRect("message").left(), 10);
            const QRect holder = page.ElementRect("remindLaterHolder");
            EXPECT_EQ(holder.left(), 10);
            // The checkbox widget lies wholly inside the holder's rectangle.
            EXPECT_TRUE(holder.contains(RemindLater(static_cast<DlgUpgrade&>(*dialog))->geometry()));
        }
    }
}

class UpgradePage : public testing_support::SignedInClient
{
protected:
    void SetUp() override
    {
        SignedInClient::SetUp();
        // Every UpgradePage test runs against service version 2.7.31, the value the remind-later
        // tests expect to be stored.
        service.Admin().SetServiceVersion("2.7.31");
    }
};

TEST_F(UpgradePage, ShowsTheCurrentVersion)
{
    auto dialog = Shown<DlgUpgrade>();
    EXPECT_EQ(dialog->windowTitle(), "Upgrade Wrenfold");
    EXPECT_EQ(dialog->Page().ElementText("version"), "Current Version: " + BUtil::GetLocalVersion());
    EXPECT_EQ(dialog->Page().ElementText("message"), "You need to upgrade your Wrenfold Client.");
    EXPECT_FALSE(BUtil::GetLocalVersion().empty());
    EXPECT_FALSE(RemindLater(*dialog)->isChecked());
}

TEST_F(UpgradePage, ClosingWithTheBoxClearNeitherCallsTheServiceNorWrites)
{
    // Takes content and inode before, so any rewrite, even with the same bytes, fails the final
    // comparison.
    const auto before = Snapshot(client, "Config.xml");
    auto dialog = Shown<DlgUpgrade>();
    QTest::mouseClick(Button(*dialog), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(dialog->RemindLater(), 0);
    // With the box clear, no request reaches the service.
    EXPECT_EQ(service.RequestCount("UpdateUserVersion"), 0);
    EXPECT_EQ(Snapshot(client, "Config.xml"), before);
}

TEST_F(UpgradePage, ClosingWithTheBoxSetStoresTheServicesVersion)
{
    auto dialog = Shown<DlgUpgrade>();
    // A click on the label's words sets the box, as in a browser.
    const QRect box = RemindLater(*dialog)->geometry();
    // Clicks 40 pixels to the right of the box, on the label text, at the box's vertical centre.
    QTest::mouseClick(&dialog->Page(), Qt::LeftButton, {}, QPoint(box.right() + 40, box.center().y()));
    ASSERT_TRUE(RemindLater(*dialog)->isChecked());
    QTest::mouseClick(Button(*dialog), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(dialog->RemindLater(), 1);
    EXPECT_EQ(service.RequestCount("UpdateUserVersion"), 1);
    // The version is read back through BConfig and is also found in the file's Reminder element.
    EXPECT_EQ(BConfig().LastSetting(DlgUpgrade::kLastServerVersionKey), "2.7.31");
    EXPECT_NE(client.Read("Config.xml").find("<Reminder><LastServerVersion>2.7.31</LastServerVersion></Reminder>"),
              std::string::npos);
}

TEST_F(UpgradePage, AFailedCallIsShownAndTheDialogStaysOpenWithNothingWritten)
{
    const auto before = Snapshot(client, "Config.xml");
    auto dialog = Shown<DlgUpgrade>();
    // Here the box is set by clicking it directly, not its label.
    QTest::mouseClick(RemindLater(*dialog), Qt::LeftButton);
    ASSERT_TRUE(RemindLater(*dialog)->isChecked());
    // With the service stopped, the call made on OK fails.
    service.Stop();
    QString shown;
    // The dialog is passed on to WhenModalOpens as `besides`.
    TakeMessageBox(shown, dialog.get());
    QTest::mouseClick(Button(*dialog), Qt::LeftButton);
    // The box is answered asynchronously, so this waits until its text has been captured.
    ASSERT_TRUE(ProcessUntil([&] { return !shown.isEmpty(); }));
    EXPECT_TRUE(shown.startsWith("Unable to get User Info")) << shown.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    // The dialog was not accepted, so its result is still 0 and the config file is unchanged.
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_EQ(Snapshot(client, "Config.xml"), before);

    // After the restart, the same OK click succeeds, closes the dialog and stores the version.
    service.Start();
    QTest::mouseClick(Button(*dialog), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(BConfig().LastSetting(DlgUpgrade::kLastServerVersionKey), "2.7.31");
}

TEST_F(UpgradePage, TheLinkOpensTheSetupProgramOnTheDownloadHostInTheBrowser)
{
    UrlCatcher browser;
    struct Case
    {
        std::optional<std::string> host; // nullopt: no setting
        std::string url;
    };
    // This local `service` string hides the fixture member, so the port is taken through
    // this->service. This base address is the expected fallback.
    const std::string service = "http://127.0.0.1:" + std::to_string(this->service.Port());
    const Case cases[] = {
        { std::nullopt, service + "/download/Setup.exe" },
        { "https://downloads.example.org", "https://downloads.example.org/download/Setup.exe" },
        { "downloads.example.org:8443", "https://downloads.example.org:8443/download/Setup.exe" },
        { "http://example.org/some/path?q=1", "http://example.org/download/Setup.exe" },
        { "file:///etc/passwd", service + "/download/Setup.exe" },
        { "javascript:alert(1)", service + "/download/Setup.exe" },
    };
    // Cases run in order, and each case with a host rewrites Config.xml, keeping the token and
    // service URL. The first case relies on the setup's config having no DownloadHost. A bare host
    // with a port gets https, a path and query are replaced by /download/Setup.exe, and schemes
    // other than http and https fall back to the service.
    for (const Case& test : cases) {
        if (test.host) {
            client.Write("Config.xml", std::string("<WrenfoldConfig><LastSettings/><Options><Security><Token>") + token
                                            + "</Token></Security><Service><Url>" + service
                                            + "/WEBService/ZizuzuzuZavurir.asmx</Url></Service><Upgrade><DownloadHost>"
                                            + *test.host + "</DownloadHost></Upgrade></Options></WrenfoldConfig>");
        }
        EXPECT_EQ(DlgUpgrade::DownloadUrl().toString().toStdString(), test.url) << test.host.value_or("none");
    }

    auto dialog = Shown<DlgUpgrade>();
    const QRect message = dialog->Page().ElementRect("message");
    // Clicks 20 pixels in from the message's left edge and 9 pixels below its bottom, which the
    // test uses as the link's position.
    QTest::mouseClick(&dialog->Page(), Qt::LeftButton, {}, QPoint(message.left() + 20, message.bottom() + 9));
    ASSERT_EQ(browser.opened.size(), 1u);
    // The last Config.xml written stays in force, so the link opens the last case's expected
    // address.
    EXPECT_EQ(browser.opened[0].toString().toStdString(), cases[std::size(cases) - 1].url);
    // Following the link leaves the dialog open.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Page().ElementText("version"), "Current Version: " + BUtil::GetLocalVersion());
}

// PNGs to $LARKSPUR_SHOTS_DIR when it is set, for a reviewer to look at: the
// tools menu with its Import submenu open, and both pages.
TEST_F(ToolsMenu, RendersTheMenuAndBothPagesToPng)
{
    // When the variable is unset, nothing is saved, but the renders are still checked.
    const char* shots = std::getenv("LARKSPUR_SHOTS_DIR");
    QImage menuShot;
    QMenu* tools = nullptr;
    WhenMenuOpens({ [&tools](QMenu& root) {
                       tools = &root;
                       Highlight(root, *ActionNamed(root, QStringLiteral("&Import")));
                       PressKey(root, Qt::Key_Right);
                   },
                    [&](QMenu& import) {
                        Highlight(import, *ActionNamed(import, QStringLiteral("From a browser's bookmark &file...")));
                        // The predicate is never true, so this lets 50 ms of events run before the
                        // popups are rendered.
                        ProcessUntil([] { return false; }, std::chrono::milliseconds(50));
                        // Covers both popups plus an 8-pixel margin, and fills the area with
                        // white.
                        QRect area = import.geometry().united(tools->geometry()).adjusted(-8, -8, 8, 8);
                        menuShot = QImage(area.size(), QImage::Format_RGB32);
                        menuShot.fill(Qt::white);
                        QPainter painter(&menuShot);
                        painter.drawImage(tools->pos() - area.topLeft(), testing_support::Render(*tools));
                        painter.drawImage(import.pos() - area.topLeft(), testing_support::Render(import));
                        painter.end();
                        import.close();
                        tools->close();
                    } });
    menu.TrackToolsMenu(nullptr, QPoint(20, 20));
    // A null image means the Import callback never ran.
    ASSERT_FALSE(menuShot.isNull());

    auto about = Shown<DlgAbout>();
    auto upgrade = Shown<DlgUpgrade>();
    // Sets the box so the upgrade image shows it checked.
    RemindLater(*upgrade)->setChecked(true);
    const QImage aboutShot = testing_support::Render(*about);
    const QImage upgradeShot = testing_support::Render(*upgrade);
    // The rendered image is measured in device pixels, so the widget size is scaled by the ratio.
    EXPECT_EQ(aboutShot.size(), about->size() * aboutShot.devicePixelRatio());
    // The picture is painted where the page puts it.
    EXPECT_NE(aboutShot.pixelColor(5 + 20, 5 + 20), QColor(Qt::white));
    if (shots != nullptr) {
        EXPECT_TRUE(menuShot.save(QString("%1/tools-menu.png").arg(shots))) << shots;
        EXPECT_TRUE(aboutShot.save(QString("%1/about.png").arg(shots))) << shots;
        EXPECT_TRUE(upgradeShot.save(QString("%1/upgrade.png").arg(shots))) << shots;
    }
}

#include "PagesTest.moc"
