/*
 * Tests that BImportIE turns a directory tree of shortcut files into folders and bookmarks of a
 * BTree. Most tests use a fixture that creates a Favorites directory inside a temporary data
 * folder. It binds the importer to an empty tree and to that directory, and counts saves. Tests
 * lay out files with Add and compare the result through Outline. The cases pin down naming,
 * numbering, link completion, encoding and control-character handling, and which directory entries
 * are read. They also cover progress reporting and how a failure stops the import while keeping
 * what was already inserted.
 */
#include "import/BImportIE.h"

#include "ImportTestSupport.h"
#include "foundation/BException.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using import_test::FailureOf;
using import_test::kEmptyTree;
using import_test::Outline;
using import_test::Utf16Le;
using import_test::WriteBytes;
using testing_support::TempDataFolder;

namespace fs = std::filesystem;

namespace {

std::string Shortcut(const std::string& link)
{
    // CRLF line ends; the importer takes the link from the URL= line.
    return "[InternetShortcut]\r\nURL=" + link + "\r\n";
}

// A data folder, an empty tree and a Favorites folder inside the data folder.
struct FavoritesFixture
{
    TempDataFolder data;
    BTree tree;
    // Declared after data, so data already exists when this initializer calls its Path.
    fs::path favorites = fs::path(data.Path()) / "Favorites";
    BImportIE importer;
    int saves = 0;

    FavoritesFixture()
    {
        tree.ApplyXml(kEmptyTree);
        // Created here so a test that adds nothing imports an existing, empty directory.
        fs::create_directories(favorites);
        importer.Tree(tree);
        importer.Path(favorites.string());
        importer.SetSaver([this](BTree&) { ++saves; });
    }

    // The nested paths used below rely on WriteBytes creating missing parent directories.
    void Add(const std::string& relative, const std::string& bytes) { WriteBytes(favorites / relative, bytes); }
    std::string Result() const { return Outline(*tree.GetDOM()); }
};

} // namespace

TEST(FavoritesImport, FoldersAndBookmarksAreNumberedApartAtTheTop)
{
    FavoritesFixture f;
    fs::create_directories(f.favorites / "A");
    fs::create_directories(f.favorites / "B");
    f.Add("x.url", Shortcut("http://x.example/"));
    f.Add("y.url", Shortcut("http://y.example/"));
    EXPECT_EQ(f.importer.Import(), 1);
    EXPECT_EQ(f.Result(), "+ A [1]\n"
                          "+ B [2]\n"
                          "- x [1] <http://x.example/>\n"
                          "- y [2] <http://y.example/>\n");
    // Top-level items carry no ParentID attribute.
    EXPECT_TRUE(f.tree.GetDOM()->SelectNodes("//*[@ParentID]").empty());
    EXPECT_EQ(f.saves, 1);
}

TEST(FavoritesImport, ItemsCarryTheIdOfTheFolderMadeForTheirDirectory)
{
    FavoritesFixture f;
    // Only files are written; One, Two and Three come from the paths and each becomes a folder,
    // even One, which holds no file directly.
    f.Add("One/Two/Three/deep.url", Shortcut("http://deep/"));
    f.Add("One/Two/mid.url", Shortcut("http://mid/"));
    f.importer.Import();
    const xml::Document& doc = *f.tree.GetDOM();
    const std::string one = doc.SelectSingleNode("//Folder[@Name='One']/@ID").Text();
    const std::string two = doc.SelectSingleNode("//Folder[@Name='Two']/@ID").Text();
    const std::string three = doc.SelectSingleNode("//Folder[@Name='Three']/@ID").Text();
    EXPECT_EQ(one.size(), 36u);
    EXPECT_FALSE(doc.SelectSingleNode("//Folder[@Name='One']").HasAttribute("ParentID"));
    EXPECT_EQ(doc.SelectSingleNode("//Folder[@Name='Two']/@ParentID").Text(), one);
    EXPECT_EQ(doc.SelectSingleNode("//Folder[@Name='Three']/@ParentID").Text(), two);
    EXPECT_EQ(doc.SelectSingleNode("//Bookmark[@Name='deep']/@ParentID").Text(), three);
    EXPECT_EQ(doc.SelectSingleNode("//Bookmark[@Name='mid']/@ParentID").Text(), two);
    EXPECT_EQ(f.Result(), "+ One [1]\n"
                          "  + Two [1]\n"
                          "    + Three [1]\n"
                          "      - deep [1] <http://deep/>\n"
                          "    - mid [1] <http://mid/>\n");
}

TEST(FavoritesImport, AFileWithoutUrlLineIsSkippedAndLeavesAGap)
{
    FavoritesFixture f;
    f.Add("a.url", Shortcut("http://a/"));
    // No URL= line, so the file is skipped, yet its place is still counted and c gets 3.
    f.Add("b.url", "[InternetShortcut]\r\nIconFile=http://b/favicon.ico\r\n");
    f.Add("c.url", Shortcut("http://c/"));
    f.importer.Import();
    EXPECT_EQ(f.Result(), "- a [1] <http://a/>\n"
                          "- c [3] <http://c/>\n");
}

TEST(FavoritesImport, AnEmptyFolderStillSavesOnceAndSucceeds)
{
    FavoritesFixture f;
    EXPECT_EQ(f.importer.Import(), 1);
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.Result(), "");
}

TEST(FavoritesImport, AMissingFolderImportsNothingAndStillSaves)
{
    FavoritesFixture f;
    f.importer.Path((f.favorites / "not-there").string());
    // Unlike a missing HTML file, a missing directory is no error: nothing is imported and the
    // save still runs.
    EXPECT_EQ(f.importer.Import(), 1);
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.Result(), "");
}

TEST(FavoritesImport, TheStatusLineFollowsEachInsertedBookmark)
{
    FavoritesFixture f;
    f.Add("A/inner.url", Shortcut("http://inner/"));
    f.Add("first.url", Shortcut("http://first/"));
    f.Add("nolink.url", "[InternetShortcut]\r\n");
    f.Add("second.url", Shortcut("second.example"));
    std::vector<std::string> seen;
    f.importer.SetStatusCtrl([&](const BookmarkProgress& p) {
        seen.push_back(std::to_string(p.folders) + " " + std::to_string(p.bookmarks) + " " + p.link);
    });
    f.importer.Import();
    EXPECT_EQ(seen, (std::vector<std::string>{ "1 1 http://inner/", "1 2 http://first/", "1 3 http://second.example" }));
}

// Order is by byte value, so 'News', 'Page.URL', 'a' and 'notes.txt' (N < P < a < n) get 1 to 4.
// Only a lowercase '.url' cuts a name, wherever it occurs, and the directory is cut the same way.
// Files without it are read as well.
TEST(FavoritesImport, NamesAreCutBeforeTheirFirstDotUrl)
{
    FavoritesFixture f;
    f.Add("News.url", Shortcut("http://news/"));
    f.Add("a.url.b", Shortcut("http://ab/"));
    f.Add("Page.URL", Shortcut("http://upper/"));
    f.Add("notes.txt", Shortcut("http://notes/"));
    fs::create_directories(f.favorites / "Dir.url.old");
    f.importer.Import();
    EXPECT_EQ(f.Result(), "+ Dir [1]\n"
                          "- News [1] <http://news/>\n"
                          "- Page.URL [2] <http://upper/>\n"
                          "- a [3] <http://ab/>\n"
                          "- notes.txt [4] <http://notes/>\n");
}

TEST(FavoritesImport, LinksAreCompletedLikeTypedLinks)
{
    FavoritesFixture f;
    f.Add("1.url", Shortcut("www.example.org"));
    f.Add("2.url", Shortcut("https://secure.example/"));
    f.Add("3.url", Shortcut("ftp://files.example/"));
    f.importer.Import();
    EXPECT_EQ(f.Result(), "- 1 [1] <http://www.example.org>\n"
                          "- 2 [2] <https://secure.example/>\n"
                          "- 3 [3] <http://ftp://files.example/>\n");
}

TEST(FavoritesImport, ReadsRealShortcutFilesWhateverTheirEncoding)
{
    TempDataFolder data;
    BTree tree;
    tree.ApplyXml(kEmptyTree);
    BImportIE importer;
    importer.Tree(tree);
    // Reads the checked-in Favorites directly rather than through the fixture; the no-op saver
    // keeps the tree unsaved.
    importer.Path(std::string(LARKSPUR_TEST_DATA_DIR) + "/import/Favorites");
    importer.SetSaver([](BTree&) {});
    importer.Import();
    EXPECT_EQ(Outline(*tree.GetDOM()),
              "+ Links [1]\n"
              "  - Debian [1] <https://www.debian.org/index.html>\n"
              "+ Nachrichten & Wetter [2]\n"
              "  - Tagesschau [1] <https://www.tagesschau.de/>\n"
              "  - Wetter in M\xC3\xBCnchen [2] <https://wetter.example/m\xC3\xBCnchen>\n"
              "- Biblioth\xC3\xA8que [1] <https://biblioth\xC3\xA8que.example/catalogue?a=1&b=2>\n"
              "- Start [2] <http://www.example.org>\n");
}

TEST(FavoritesImport, FileNamesThatAreNotUtf8AreReadAsLatin1)
{
    FavoritesFixture f;
    f.Add("Caf\xE9.url", Shortcut("http://cafe/"));
    // Split because 'e' is a hex digit and would extend the \xDF escape.
    f.Add("Stra\xDF" "e/x.url", Shortcut("http://x/"));
    f.importer.Import();
    // Each single byte that is not valid UTF-8 comes out as a two-byte UTF-8 sequence.
    EXPECT_EQ(f.Result(), "+ Stra\xC3\x9F" "e [1]\n"
                          "  - x [1] <http://x/>\n"
                          "- Caf\xC3\xA9 [1] <http://cafe/>\n");
}

TEST(FavoritesImport, ControlCharactersNeverReachTheSavedTree)
{
    FavoritesFixture f;
    f.Add("bell\x07.url", Shortcut("http://a/\x01\x02" "b"));
    f.Add("wide.url", Utf16Le(std::u16string_view(u"URL=http://w/\uFFFF\0x\r\n", 18)));
    // This saver really writes the tree, so the check below parses the written file as XML.
    f.importer.SetSaver([](BTree& tree) { tree.Save(BTree::TreeFilePath()); });
    f.importer.Import();
    xml::Document saved;
    ASSERT_TRUE(saved.Load(BTree::TreeFilePath())) << saved.ParseErrorReason();
    // The bell is dropped from the name, and U+0001, U+0002, U+FFFF and the NUL are dropped from
    // the links.
    EXPECT_EQ(Outline(saved), "- bell [1] <http://a/b>\n"
                              "- wide [2] <http://w/x>\n");
}

TEST(FavoritesImport, LinkedFoldersAndSpecialFilesAreNotFollowed)
{
    FavoritesFixture f;
    f.Add("Real/in.url", Shortcut("http://in/"));
    f.Add("target.txt", Shortcut("http://linked-file/"));
    // The directory link points back at the root and is not entered. The file link is read as its
    // target, while the dangling link and the fifo give nothing.
    fs::create_directory_symlink(f.favorites, f.favorites / "Real" / "loop");
    fs::create_symlink(f.favorites / "target.txt", f.favorites / "link.url");
    fs::create_symlink(f.favorites / "nowhere", f.favorites / "dangling.url");
    ASSERT_EQ(mkfifo((f.favorites / "pipe.url").c_str(), 0600), 0);
    f.importer.Import();
    // dangling.url and pipe.url both sort before target.txt, yet no gap appears, so entries
    // skipped this way take no place, unlike a file without a URL= line.
    EXPECT_EQ(f.Result(), "+ Real [1]\n"
                          "  - in [1] <http://in/>\n"
                          "- link [1] <http://linked-file/>\n"
                          "- target.txt [2] <http://linked-file/>\n");
}

TEST(FavoritesImport, AFileThatCannotBeOpenedStopsTheImportWithALoggedError)
{
    FavoritesFixture f;
    f.Add("a.url", Shortcut("http://a/"));
    f.Add("b.url", Shortcut("http://b/"));
    f.Add("c.url", Shortcut("http://c/"));
    // The folder is listed before its files are read: b.url vanishes in between.
    f.importer.SetStatusCtrl([&](const BookmarkProgress&) { fs::remove(f.favorites / "b.url"); });
    const std::string path = (f.favorites / "b.url").string();
    EXPECT_EQ(FailureOf([&] { f.importer.Import(); }), "Unable to open " + path + " | No such file or directory");
    EXPECT_EQ(f.saves, 0);
    // The import stops at b without saving, but a stays in the tree, unlike the HTML parse
    // failure, which leaves the tree untouched.
    EXPECT_EQ(f.Result(), "- a [1] <http://a/>\n");
    const std::string log = f.data.Read("Error.xml");
    // The error log names both the failing path and the importer class.
    EXPECT_NE(log.find("Unable to open " + path), std::string::npos);
    EXPECT_NE(log.find("BImportIE"), std::string::npos);
}

TEST(FavoritesImport, ATrailingSeparatorOnThePathChangesNothing)
{
    FavoritesFixture f;
    f.Add("x.url", Shortcut("http://x/"));
    f.importer.Path(f.favorites.string() + "/");
    f.importer.Import();
    EXPECT_EQ(f.Result(), "- x [1] <http://x/>\n");
}

TEST(FavoritesImport, WithoutATreeTheImportFails)
{
    TempDataFolder data;
    BImportIE importer;
    importer.Path(data.Path());
    // No Tree was set; the detail after the bar is empty.
    EXPECT_EQ(FailureOf([&] { importer.Import(); }), "No tree to import into | ");
}

TEST(FavoritesImport, TheDemoSampleFolderImports)
{
    FavoritesFixture f;
    f.importer.Path(std::string(LARKSPUR_RESOURCE_DIR) + "/demo/Favorites");
    f.importer.Import();
    EXPECT_EQ(f.Result(), "+ Developer [1]\n"
                          "  - C++ & XML search [1] <https://duckduckgo.com/?q=c%2B%2B+xml&ia=web>\n"
                          "  - GNU Make [2] <https://www.gnu.org/software/make/manual/make.html>\n"
                          "+ Reisen [2]\n"
                          "  - Fahrplan SBB [1] <https://www.sbb.ch/de>\n"
                          "  - Z\xC3\xBCrich Tourismus [2] <https://www.zuerich.com/de>\n"
                          "- Debian [1] <https://www.debian.org/>\n");
}
