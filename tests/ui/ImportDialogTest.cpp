/*
 * Drives DlgImport end to end against a signed-in client and a running service. Each fixture test
 * uploads a starting tree with one folder, pulls it into the local tree, and points HOME at a
 * fresh folder so the dialog finds only files the test writes there. Tests open the dialog in one
 * of its two modes, reach controls by their numeric ids, click OK, and let a WhenModalOpens hook
 * accept the message box that ends the import. The local tree and the service's copy are then
 * compared as outlines. A Gate pauses the import's thread so that the running state and Cancel can
 * be checked mid-import.
 */
#include "UiTestSupport.h"

#include "BrowserFixtures.h"
#include "ImportTestSupport.h"

#include "import/BImportBrowser.h"
#include "import/BImportIE.h"
#include "service/CZizuzuzuZavurirT.h"
#include "support/SignedInClient.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "ui/DialogUnits.h"
#include "ui/DlgImport.h"
#include "xml/Document.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>


namespace fs = std::filesystem;
using testing_support::ProcessUntil;
using testing_support::TempDataFolder;
using testing_support::WhenModalOpens;

namespace {

// Waits for a file dialog or a message box over the import dialog only while
// that is open, so that no step outlives its test.
constexpr testing_support::ModalWait kWhileOpen { .whileBesidesOpen = true, .timeout = std::chrono::seconds(20) };

// A missing control or one of another type adds a test failure naming the id and returns null.
template <typename Control = QWidget>
Control* Item(const QWidget& dialog, int id)
{
    auto* control = qobject_cast<Control*>(ui::GetDlgItem(dialog, id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// What a message box showed.
struct Shown
{
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Accepts the next message box over `dialog` and records it in `shown`.
void AcceptNextMessage(std::optional<Shown>& shown, QWidget& dialog)
{
    // Only a QMessageBox is recorded and accepted; any other modal is left alone and shown stays
    // empty.
    WhenModalOpens(
        [&shown](QWidget& modal) {
            if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
                shown = Shown { box->windowTitle(), box->text(), box->icon() };
                box->accept();
            }
        },
        &dialog, kWhileOpen);
}

void WriteShortcut(const fs::path& path, const std::string& link)
{
    // Writes a minimal Internet Shortcut file: the section header and one URL line, with CRLF line
    // ends.
    import_test::WriteBytes(path, "[InternetShortcut]\r\nURL=" + link + "\r\n");
}

// PNGs go to $LARKSPUR_SHOTS_DIR when it is set, for a reviewer to look at.
void Shoot(QWidget& widget, const char* name)
{
    // Rendering is always checked; the PNG is written only when the variable is set, as
    // <dir>/<name>.png.
    const QImage image = testing_support::Render(widget);
    EXPECT_FALSE(image.isNull());
    if (const char* shots = std::getenv("LARKSPUR_SHOTS_DIR")) {
        EXPECT_TRUE(image.save(QString("%1/%2.png").arg(shots, name))) << shots;
    }
}

// A point where the import's thread waits until the test opens it.
struct Gate
{
    std::atomic<bool> reached { false };

    void Pass()
    {
        // Set before blocking, so the test's ProcessUntil can see that the import's thread has
        // arrived while it is still held.
        reached = true;
        m_Wait.wait();
    }
    void Open()
    {
        // The exchange lets only the first Open fulfil the promise, since a second set_value on a
        // std::promise throws; Open may run both from the test and from OpenOnExit.
        if (!m_Opened.exchange(true))
            m_Promise.set_value();
    }

    // Opens the gate when a test leaves early, before the dialog waits for
    // its import.
    struct OpenOnExit
    {
        std::shared_ptr<Gate> gate;
        // Tests declare it after the dialog, so it is destroyed first and the held thread is
        // released before the dialog's destructor waits for the import.
        ~OpenOnExit() { gate->Open(); }
    };

private:
    std::promise<void> m_Promise;
    // Made from m_Promise, which is declared first and so already constructed. Sharing the future
    // lets every call to Pass wait on it.
    std::shared_future<void> m_Wait = m_Promise.get_future().share();
    std::atomic<bool> m_Opened { false };
};

// Gives `dialog` an importer of type `Importer` whose save, once the items
// are in the tree, waits at `gate`.
template <class Importer>
void HoldSaveAt(DlgImport& dialog, const std::shared_ptr<Gate>& gate)
{
    auto importer = std::make_unique<Importer>();
    // The lambda holds its own reference to the gate, so the Gate lives as long as the importer.
    // It waits first and saves only after Open, so the tree is filled but nothing is written while
    // the gate is shut.
    importer->SetSaver([gate](BTree& tree) {
        gate->Pass();
        BImport::DefaultSave(tree);
    });
    dialog.SetImporter(std::move(importer));
}

// A BImportBrowser that waits at `gate` once it has started reading, so that
// a Cancel can be placed before the tree changes.
class HeldImport : public BImportBrowser
{
public:
    explicit HeldImport(std::shared_ptr<Gate> gate) : m_Gate(std::move(gate)) {}

protected:
    std::vector<BookmarkEntry> ReadSource() override
    {
        // Waits before anything is read, so while held the tree has not been touched and a Cancel
        // arrives before any change.
        m_Gate->Pass();
        return BImportBrowser::ReadSource();
    }

private:
    std::shared_ptr<Gate> m_Gate;
};

// Three links in all (Example, Paper and Recipes), which is why the running import's progress bar
// reaches 3. The toolbar and the other list become the two top folders in the expected outlines.
const browser_fixture::Profile kProfile {
    .menu = {},
    .toolbar = { browser_fixture::Link("Example", "https://example.org/"),
                 browser_fixture::Folder("News", { browser_fixture::Link("Paper", "https://news.example.net/today") }) },
    .other = { browser_fixture::Link("Recipes", "https://food.example.com/") },
    .mobile = {},
    .tags = {},
};

class ImportDialog : public testing_support::SignedInClient
{
protected:
    // The home folder sits inside the client's temporary data folder, so it is removed with it.
    fs::path home = fs::path(client.Path()) / "home";
    std::shared_ptr<BTree> tree = std::make_shared<BTree>();
    std::optional<std::string> savedHome;
    std::optional<std::string> savedPrefix;

    // The one folder Kept is what every outline starts with, and what a failed or cancelled import
    // must leave alone.
    static constexpr const char* kStartTree = "<BookmarkTree LastUpdate=\"2026-01-02 03:04:05\"><Folders>"
                                              "<Folder ID=\"K\" Name=\"Kept\" UIOrder=\"1\"/>"
                                              "</Folders><Bookmarks/></BookmarkTree>";

    void SetUp() override
    {
        SignedInClient::SetUp();
        // Uploading first and then calling RetriveTree makes the local tree and the service start
        // from the same content. The ASSERT ends SetUp early if the upload fails.
        CZizuzuzuZavurirT proxy(service.Url());
        CZizuzuzuZavurirT::String result;
        ASSERT_EQ(proxy.UploadTree(token, kStartTree, result), 0);
        tree->RetriveTree();

        // The dialog looks for the Favorites folder and browser profiles in
        // the home folder: a fresh one per test.
        fs::create_directories(home);
        if (const char* value = std::getenv("HOME"))
            savedHome = value;
        if (const char* value = std::getenv("WINEPREFIX"))
            savedPrefix = value;
        // WINEPREFIX is cleared so a prefix from the environment cannot redirect the Favorites
        // lookup away from the fresh home.
        setenv("HOME", home.c_str(), 1);
        unsetenv("WINEPREFIX");
    }

    void TearDown() override
    {
        if (savedHome)
            setenv("HOME", savedHome->c_str(), 1);
        else
            unsetenv("HOME");
        // WINEPREFIX is restored only if it was set; otherwise it stays unset, as SetUp left it.
        if (savedPrefix)
            setenv("WINEPREFIX", savedPrefix->c_str(), 1);
    }

    std::unique_ptr<DlgImport> Open(unsigned long mode)
    {
        auto dialog = std::make_unique<DlgImport>(tree, mode);
        dialog->show();
        // Waiting until the window is exposed lets clicks, geometry checks and renders act on a
        // shown dialog.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    // Clicks OK and waits until the import has ended (and its message box, if
    // any, was accepted).
    std::optional<Shown> Import(DlgImport& dialog)
    {
        std::optional<Shown> shown;
        // The hook is armed before the click, because the message box opens modally when the
        // import ends.
        AcceptNextMessage(shown, dialog);
        QTest::mouseClick(Item<QPushButton>(dialog, 1), Qt::LeftButton);
        // Waits for both the message and the end of Importing, so the next step sees the dialog's
        // final state.
        EXPECT_TRUE(ProcessUntil([&] { return shown.has_value() && !dialog.Importing(); }));
        return shown;
    }

    std::string LocalOutline() { return import_test::Outline(*tree->GetDOM()); }

    std::string ServiceOutline()
    {
        CZizuzuzuZavurirT proxy(service.Url());
        CZizuzuzuZavurirT::String text;
        CZizuzuzuZavurirT::String result;
        EXPECT_EQ(proxy.DownloadTree(token, text, result), 0);
        xml::Document doc;
        // value_or("") turns a missing download into a failed LoadXml and an empty outline, rather
        // than a crash.
        EXPECT_TRUE(doc.LoadXml(text.value_or("")));
        return import_test::Outline(doc);
    }
};

} // namespace

TEST_F(ImportDialog, ModeOneOpensWithItsFolderInThePathEditAndAnEmptyStatusLine)
{
    fs::create_directories(home / "Favorites");
    // Mode one looks for home/Favorites, created just above.
    auto dialog = Open(DlgImport::kFavoritesFolder);
    EXPECT_EQ(dialog->windowTitle(), "Import Favorites");
    EXPECT_EQ(Item<QLabel>(*dialog, 1009)->text(), "Please provide the path to the Internet Explorer Favorites folder.");
    EXPECT_EQ(Item<QLineEdit>(*dialog, 1010)->text().toStdString(), (home / "Favorites").string());
    EXPECT_EQ(Item<QLabel>(*dialog, 1011)->text(), "");
    EXPECT_FALSE(Item<QLabel>(*dialog, 1000)->pixmap().isNull());
    EXPECT_EQ(Item<QPushButton>(*dialog, 1003)->text(), "&Browse...");
    EXPECT_EQ(Item<QPushButton>(*dialog, 1)->text(), "OK");
    EXPECT_TRUE(Item<QPushButton>(*dialog, 1)->isEnabled());
    EXPECT_EQ(Item<QPushButton>(*dialog, 2)->text(), "Cancel");
    EXPECT_FALSE(Item(*dialog, 1012)->isVisible()) << "the progress bar shows only while importing";

    const ui::DialogUnits units(dialog->font());
    // Sizes are given in dialog units, mapped through the dialog's font so that the check holds at
    // any font size.
    EXPECT_EQ(dialog->size(), units.MapDialogRect(0, 0, 328, 81).size());
    EXPECT_EQ(Item(*dialog, 1010)->geometry(), units.MapDialogRect(60, 26, 210, 12));
    EXPECT_EQ(Item(*dialog, 1)->geometry(), units.MapDialogRect(108, 63, 50, 14));
}

TEST_F(ImportDialog, ModeTwoOpensWithTheBrowserProfileUsedLast)
{
    // A Chromium profile file under the fresh HOME is what mode two offers in its path edit when
    // it opens.
    const fs::path bookmarks = home / ".config/chromium/Default/Bookmarks";
    import_test::WriteBytes(bookmarks, browser_fixture::ChromiumJson(kProfile));
    auto dialog = Open(DlgImport::kBookmarkFile);
    EXPECT_EQ(dialog->windowTitle(), "Import Bookmarks");
    EXPECT_EQ(Item<QLabel>(*dialog, 1009)->text(), "Please provide the path to the Firefox Bookmark XML file.");
    EXPECT_EQ(Item<QLineEdit>(*dialog, 1010)->text().toStdString(), bookmarks.string());
    EXPECT_EQ(Item<QLabel>(*dialog, 1011)->text(), "");
    EXPECT_FALSE(Item<QLabel>(*dialog, 1000)->pixmap().isNull());
}

TEST(ImportDialogFolders, ModeOneStartsInTheFirstFavoritesFolderThatExists)
{
    TempDataFolder folder;
    const fs::path home = fs::path(folder.Path()) / "home";
    const fs::path own = home / "Favorites";
    const fs::path wine = home / ".wine/drive_c/users/alice/Favorites";
    const fs::path otherPrefix = fs::path(folder.Path()) / "prefix";
    const fs::path otherWine = otherPrefix / "drive_c/users/alice/Favorites";
    struct Case
    {
        std::vector<fs::path> folders;
        std::string prefix;
        fs::path expected;
    };
    // Traced: with no folders, the home folder itself is used. ~/.wine is found when only it
    // exists, and home/Favorites wins when both exist. A given prefix replaces ~/.wine. When only
    // ~/.wine exists but a prefix is given, the result falls back to home.
    const std::vector<Case> cases {
        { {}, "", home },
        { { wine }, "", wine },
        { { own, wine }, "", own },
        { { wine, otherWine }, otherPrefix.string(), otherWine },
        { { wine }, otherPrefix.string(), home },
    };
    for (const Case& c : cases) {
        // Both trees are removed at each step, so folders made for one case do not leak into the
        // next.
        fs::remove_all(home);
        fs::remove_all(otherPrefix);
        fs::create_directories(home);
        for (const fs::path& made : c.folders)
            fs::create_directories(made);
        EXPECT_EQ(DlgImport::FavoritesFolder(home.string() + "/", c.prefix, "alice"), c.expected.string())
            << c.folders.size() << " " << c.prefix;
    }
}

TEST_F(ImportDialog, ASuccessfulImportShowsTheMessageGreysOkAndOffersClose)
{
    const fs::path favorites = home / "Favorites";
    WriteShortcut(favorites / "Example.url", "https://example.org/");
    WriteShortcut(favorites / "News/Paper.url", "https://news.example.net/today");
    auto dialog = Open(DlgImport::kFavoritesFolder);

    const std::optional<Shown> shown = Import(*dialog);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->caption, "Import Favorites");
    EXPECT_EQ(shown->text, "Data was successfully imported");
    EXPECT_EQ(shown->icon, QMessageBox::Information);
    EXPECT_TRUE(dialog->isVisible());
    // After success OK is greyed out, Cancel turns into Close, and the status line and progress
    // bar are cleared.
    EXPECT_FALSE(Item<QPushButton>(*dialog, 1)->isEnabled());
    EXPECT_EQ(Item<QPushButton>(*dialog, 2)->text(), "&Close");
    EXPECT_EQ(Item<QLabel>(*dialog, 1011)->text(), "");
    EXPECT_FALSE(Item(*dialog, 1012)->isVisible());

    const std::string expected = "+ Kept [1]\n"
                                 "+ News [1]\n"
                                 "  - Paper [1] <https://news.example.net/today>\n"
                                 "- Example [1] <https://example.org/>\n";
    // Folders are listed before links, and News keeps its subfolder from the Favorites directory.
    EXPECT_EQ(LocalOutline(), expected);
    EXPECT_EQ(ServiceOutline(), expected);

    QTest::mouseClick(Item<QPushButton>(*dialog, 2), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    // Close ends the dialog with result 2, the same id as the button.
    EXPECT_EQ(dialog->result(), 2);
}

TEST_F(ImportDialog, TheFolderBrowserCancelledPutsTheStartingFolderBackAndChosenReplacesIt)
{
    const fs::path favorites = home / "Favorites";
    const fs::path elsewhere = home / "Elsewhere";
    fs::create_directories(favorites);
    fs::create_directories(elsewhere);
    auto dialog = Open(DlgImport::kFavoritesFolder);
    auto* path = Item<QLineEdit>(*dialog, 1010);

    path->setText("/typed/by/the/user");
    QString browserTitle;
    WhenModalOpens(
        [&browserTitle](QWidget& modal) {
            auto* browser = qobject_cast<QFileDialog*>(&modal);
            ASSERT_NE(browser, nullptr);
            browserTitle = browser->windowTitle();
            browser->reject();
        },
        dialog.get(), kWhileOpen);
    // Rejecting the browser puts back the mode's starting folder, not the text typed before it.
    QTest::mouseClick(Item<QPushButton>(*dialog, 1003), Qt::LeftButton);
    EXPECT_EQ(browserTitle, "Please provide the path to the Internet Explorer Favorites folder.");
    EXPECT_EQ(path->text().toStdString(), favorites.string());

    WhenModalOpens(
        [&elsewhere](QWidget& modal) {
            auto* browser = qobject_cast<QFileDialog*>(&modal);
            ASSERT_NE(browser, nullptr);
            browser->setDirectory(QString::fromStdString(elsewhere.string()));
            browser->selectFile(QString::fromStdString(elsewhere.string()));
            static_cast<QDialog*>(browser)->accept(); // QFileDialog's own takes the selection
        },
        dialog.get(), kWhileOpen);
    QTest::mouseClick(Item<QPushButton>(*dialog, 1003), Qt::LeftButton);
    EXPECT_EQ(path->text().toStdString(), elsewhere.string());
}

// The importer's final save waits at a gate, so the dialog can be looked at
// while the import runs: the tree holds the inserted items, nothing is saved.
TEST_F(ImportDialog, TheStatusLineShowsEachLinkWhileTheImportRuns)
{
    const fs::path favorites = home / "Favorites";
    WriteShortcut(favorites / "a.url", "https://first.example.org/");
    WriteShortcut(favorites / "b.url", "https://second.example.org/");
    // The saved tree file is read before the import, to show later that nothing was written while
    // the save was held.
    const std::string treeFile = client.Read("BookmarkTree.xml");
    auto dialog = Open(DlgImport::kFavoritesFolder);
    auto gate = std::make_shared<Gate>();
    const Gate::OpenOnExit open { gate };
    HoldSaveAt<BImportIE>(*dialog, gate);
    auto* status = Item<QLabel>(*dialog, 1011);

    // Every text the status line shows, sampled as the user would see it.
    std::vector<QString> seen;
    QTimer sampler;
    // A 1 ms timer records each change of the status text, so that any stray text shown during the
    // run is caught.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (seen.empty() || seen.back() != status->text())
            seen.push_back(status->text());
    });
    sampler.start(1);

    std::optional<Shown> shown;
    AcceptNextMessage(shown, *dialog);
    QTest::mouseClick(Item<QPushButton>(*dialog, 1), Qt::LeftButton);
    // Waits until the saver is held and the last link is shown; the message after << reports the
    // status text if the wait times out.
    ASSERT_TRUE(ProcessUntil([&] { return gate->reached.load() && status->text() == "https://second.example.org/"; }))
        << status->text().toStdString();
    EXPECT_TRUE(dialog->Importing());
    EXPECT_TRUE(Item(*dialog, 1012)->isVisible());
    EXPECT_FALSE(Item<QPushButton>(*dialog, 1)->isEnabled());
    EXPECT_FALSE(Item<QPushButton>(*dialog, 1003)->isEnabled());
    // While the gate is shut, the inserted items are only in memory; the file changes only when
    // the final save runs.
    EXPECT_EQ(client.Read("BookmarkTree.xml"), treeFile) << "saved once, at the end";
    Shoot(*dialog, "import-favorites-running");

    gate->Open();
    ASSERT_TRUE(ProcessUntil([&] { return shown.has_value() && !dialog->Importing(); }));
    sampler.stop();
    EXPECT_EQ(shown->text, "Data was successfully imported");
    EXPECT_EQ(status->text(), "");
    for (const QString& text : seen)
        EXPECT_TRUE(text == "" || text == "https://first.example.org/" || text == "https://second.example.org/")
            << text.toStdString();
    // Both links are saved to the service once the gate opens.
    EXPECT_EQ(ServiceOutline(), "+ Kept [1]\n"
                                "- a [1] <https://first.example.org/>\n"
                                "- b [2] <https://second.example.org/>\n");
}

TEST_F(ImportDialog, ModeTwoImportsABrowsersFileRecognisedByItsContent)
{
    const std::string expected = "+ Kept [1]\n"
                                 "+ Bookmarks bar [2]\n"
                                 "  + News [1]\n"
                                 "    - Paper [1] <https://news.example.net/today>\n"
                                 "  - Example [1] <https://example.org/>\n"
                                 "+ Other bookmarks [3]\n"
                                 "  - Recipes [1] <https://food.example.com/>\n";
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    using namespace browser_fixture;
    const std::vector<Case> cases {
        { "Bookmarks", ChromiumJson(kProfile) },
        { "bookmarks.html", Html({ Folder("Bookmarks bar", kProfile.toolbar), Folder("Other bookmarks", kProfile.other) }) },
    };
    for (const Case& c : cases) {
        // Each case imports into the starting tree (the service keeps the
        // first case's import).
        tree->ApplyXml(kStartTree);
        const fs::path file = home / "Downloads" / c.name;
        import_test::WriteBytes(file, c.bytes);
        auto dialog = Open(DlgImport::kBookmarkFile);
        // The file names carry no type, so the importer has to tell JSON from HTML by reading the
        // bytes.
        Item<QLineEdit>(*dialog, 1010)->setText(QString::fromStdString(file.string()));
        const std::optional<Shown> shown = Import(*dialog);
        ASSERT_TRUE(shown.has_value()) << c.name;
        EXPECT_EQ(shown->caption, "Import Bookmarks") << c.name;
        EXPECT_EQ(shown->text, "Data was successfully imported") << c.name;
        EXPECT_EQ(Item<QPushButton>(*dialog, 2)->text(), "&Close") << c.name;
        EXPECT_EQ(LocalOutline(), expected) << c.name;
        if (&c == &cases.front()) {
            EXPECT_EQ(ServiceOutline(), expected);
        }
    }
}

TEST_F(ImportDialog, AnErrorIsShownAndLeavesTheDialogOpenWithOkEnabled)
{
    const fs::path damaged = home / "Bookmarks";
    // The first 200 bytes of a valid file make JSON that cannot be parsed, so the error comes from
    // reading rather than opening.
    import_test::WriteBytes(damaged, browser_fixture::ChromiumJson(kProfile).substr(0, 200));
    const fs::path good = home / "bookmarks.html";
    import_test::WriteBytes(good, browser_fixture::Html(kProfile.other));
    auto dialog = Open(DlgImport::kBookmarkFile);
    auto* path = Item<QLineEdit>(*dialog, 1010);

    struct Case
    {
        fs::path file;
        QString starts;
    };
    const std::vector<Case> cases {
        { home / "missing.json", "Unable to open " + QString::fromStdString((home / "missing.json").string()) },
        { damaged, "Unable to read the bookmark file " + QString::fromStdString(damaged.string()) },
    };
    // Each failed import must leave the tree as it was, with OK and Browse enabled again and
    // Cancel not renamed.
    for (const Case& c : cases) {
        path->setText(QString::fromStdString(c.file.string()));
        const std::optional<Shown> shown = Import(*dialog);
        ASSERT_TRUE(shown.has_value()) << c.file;
        EXPECT_TRUE(shown->text.startsWith(c.starts)) << shown->text.toStdString();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(Item<QPushButton>(*dialog, 1)->isEnabled());
        EXPECT_TRUE(Item<QPushButton>(*dialog, 1003)->isEnabled());
        EXPECT_EQ(Item<QPushButton>(*dialog, 2)->text(), "Cancel");
        EXPECT_EQ(LocalOutline(), "+ Kept [1]\n");
    }

    // The user corrects the path and imports in the same dialog.
    path->setText(QString::fromStdString(good.string()));
    // The same dialog imports again once the path is good, adding only the one link from the other
    // list.
    const std::optional<Shown> shown = Import(*dialog);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text, "Data was successfully imported");
    EXPECT_EQ(LocalOutline(), "+ Kept [1]\n- Recipes [1] <https://food.example.com/>\n");
}

TEST_F(ImportDialog, CancelBeforeTheTreeChangesLeavesItUntouchedAndCloses)
{
    const fs::path file = home / "Bookmarks";
    import_test::WriteBytes(file, browser_fixture::ChromiumJson(kProfile));
    const std::string treeFile = client.Read("BookmarkTree.xml");
    auto dialog = Open(DlgImport::kBookmarkFile);
    auto gate = std::make_shared<Gate>();
    const Gate::OpenOnExit open { gate };
    dialog->SetImporter(std::make_unique<HeldImport>(gate));
    Item<QLineEdit>(*dialog, 1010)->setText(QString::fromStdString(file.string()));

    std::optional<Shown> shown;
    AcceptNextMessage(shown, *dialog);
    QTest::mouseClick(Item<QPushButton>(*dialog, 1), Qt::LeftButton);
    // Once the import's thread is held in ReadSource, nothing has been read yet, and Cancel is
    // pressed.
    ASSERT_TRUE(ProcessUntil([&] { return gate->reached.load(); }));
    QTest::mouseClick(Item<QPushButton>(*dialog, 2), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible()) << "closes once the import has stopped";
    // Cancel is disabled while the dialog waits for the held import to stop.
    EXPECT_FALSE(Item<QPushButton>(*dialog, 2)->isEnabled());
    gate->Open();
    // After the gate opens, the dialog closes by itself with result 2 and shows no message.
    ASSERT_TRUE(ProcessUntil([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), 2);
    EXPECT_FALSE(shown.has_value()) << shown->text.toStdString();
    EXPECT_EQ(LocalOutline(), "+ Kept [1]\n");
    EXPECT_EQ(client.Read("BookmarkTree.xml"), treeFile);
    // Neither the tree file nor a receipt file is written, and the service still holds only the
    // starting tree.
    EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
    EXPECT_EQ(ServiceOutline(), "+ Kept [1]\n");
}

TEST_F(ImportDialog, RendersEachModeToPng)
{
    fs::create_directories(home / "Favorites");
    // An empty places.sqlite under a Firefox profile folder is present when the two dialogs are
    // opened and rendered.
    import_test::WriteBytes(home / ".mozilla/firefox/abcd1234.default-release/places.sqlite", "");
    auto favorites = Open(DlgImport::kFavoritesFolder);
    Shoot(*favorites, "import-favorites");
    auto bookmarks = Open(DlgImport::kBookmarkFile);
    Shoot(*bookmarks, "import-bookmarks");

    // A browser's file in the middle of its import: read, counted, inserted,
    // its save held back.
    const fs::path file = home / ".config/chromium/Default/Bookmarks";
    import_test::WriteBytes(file, browser_fixture::ChromiumJson(kProfile));
    auto running = Open(DlgImport::kBookmarkFile);
    auto gate = std::make_shared<Gate>();
    const Gate::OpenOnExit open { gate };
    HoldSaveAt<BImportBrowser>(*running, gate);
    std::optional<Shown> shown;
    AcceptNextMessage(shown, *running);
    QTest::mouseClick(Item<QPushButton>(*running, 1), Qt::LeftButton);
    auto* bar = Item<QProgressBar>(*running, 1012);
    // The bar counts inserted links, so with the save held it stands at 3 of 3, and the status
    // shows the last link read.
    ASSERT_TRUE(ProcessUntil([&] { return gate->reached.load() && bar->value() == 3; })) << bar->value();
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(Item<QLabel>(*running, 1011)->text(), "https://food.example.com/");
    Shoot(*running, "import-bookmarks-running");
    gate->Open();
    ASSERT_TRUE(ProcessUntil([&] { return shown.has_value() && !running->Importing(); }));
}
