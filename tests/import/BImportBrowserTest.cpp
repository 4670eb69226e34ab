// The importer of browsers' own files: each format from fixtures in the
// browsers' real layouts, the same tree from every format, re-imports that add
// nothing, damaged files that change nothing, cancelling, and the search for
// the most recently used profile.
#include "import/BImportBrowser.h"

#include "BrowserFixtures.h"
#include "ImportTestSupport.h"
#include "import/BExportHtml.h"
#include "import/BExportXbel.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using browser_fixture::Folder;
using browser_fixture::Link;
using browser_fixture::Node;
using browser_fixture::Profile;
using browser_fixture::Separator;
using import_test::FailureOf;
using import_test::kEmptyTree;
using import_test::Outline;
using testing_support::TempDataFolder;
using Format = BImportBrowser::Format;

namespace {

namespace fs = std::filesystem;

// Bundles one temporary folder, a tree started from kEmptyTree and an importer bound to that tree.
// tree is declared before importer so it already exists when the constructor hands it over. saves
// counts saver calls in place of writing to disk.
struct BrowserFixture
{
    TempDataFolder data;
    BTree tree;
    BImportBrowser importer;
    int saves = 0;

    BrowserFixture()
    {
        tree.ApplyXml(kEmptyTree);
        importer.Tree(tree);
        // The saver only counts, so a test can tell whether and how often an import would have
        // saved.
        importer.SetSaver([this](BTree&) { ++saves; });
    }

    int ImportFile(const std::string& path)
    {
        importer.Path(path);
        // Returns Import's result, which these tests see as 1 for a finished import and 0 for one
        // that was cancelled.
        return importer.Import();
    }
    int Import(const std::string& name, const std::string& bytes)
    {
        // Writes the bytes into the temporary folder under name, then imports that file.
        data.Write(name, bytes);
        return ImportFile(data.File(name));
    }
    std::string Xml() const
    {
        std::string xml;
        tree.GetXml(xml);
        return xml;
    }
    // The tree document with each generated ID replaced by its number of first
    // appearance, so that two imports compare as serialised XML.
    std::string Canonical() const
    {
        // Matches generated IDs in either case so they can be renumbered.
        static const std::regex guid("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
        const std::string xml = Xml();
        std::vector<std::string> seen;
        std::string out;
        auto last = xml.cbegin();
        // Copies the text between matches and replaces each ID with '#' and its index of first
        // appearance. For example, IDs X, Y, X become #0, #1, #0, so parent references still line
        // up between two imports.
        for (std::sregex_iterator it(xml.begin(), xml.end(), guid), end; it != end; ++it) {
            out.append(last, (*it)[0].first);
            const std::string id = it->str();
            auto found = std::find(seen.begin(), seen.end(), id);
            if (found == seen.end())
                found = seen.insert(seen.end(), id);
            out += "#" + std::to_string(found - seen.begin());
            last = (*it)[0].second;
        }
        // Appends the text after the last ID.
        out.append(last, xml.cend());
        return out;
    }
};

// One profile, every feature the formats share: nesting, order, an empty
// folder, equal names and links, text that needs escaping, non-ASCII text.
// Chromium has no menu, so everything sits in the toolbar and "other" roots;
// separators and a smart query are there to be skipped.
Profile SharedProfile()
{
    // Two folders named News and two bookmarks with the lwn.net link check that duplicates are
    // kept. The separators and the place: query are expected to be dropped.
    Profile p;
    p.toolbar = {
        Link("Caf\xC3\xA9 & \"Cr\xC3\xAApes\" <best>", "https://cafe.example/?a=1&b=2"),
        Folder("News", { Link("LWN", "https://lwn.net/"), Separator(), Folder("Empty", {}),
                         Link("Debian \xE2\x80\x93 News", "https://www.debian.org/News/"),
                         Link("LWN again", "https://lwn.net/") }),
        Separator(),
        Link("Most Visited", "place:sort=8&maxResults=10"),
        Folder("News", { Link("Second news folder", "https://news.example/") }),
        Link("\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0", "https://work.example/"),
    };
    p.other = { Link("Unsorted", "https://unsorted.example/"),
                Folder("Deep", { Folder("Deeper", { Folder("Deepest", { Link("Bottom", "https://bottom.example/") }) }) }) };
    return p;
}

// The same profile as a top level of folders, the way the toolbar and other
// roots come out of Firefox's layout.
std::vector<Node> FirefoxTopLevel(const Profile& p)
{
    // Menu items come first at the top level. Each root becomes a folder only when it has content,
    // under the same names the Chromium writer below is given, so every format yields the same
    // tree.
    std::vector<Node> top = p.menu;
    if (!p.toolbar.empty())
        top.push_back(Folder("Bookmarks Toolbar", p.toolbar));
    if (!p.other.empty())
        top.push_back(Folder("Other Bookmarks", p.other));
    if (!p.mobile.empty())
        top.push_back(Folder("Mobile Bookmarks", p.mobile));
    return top;
}

// One format under test: a label for test names, the format the importer should detect, and a
// writer for the fixture file.
struct FormatCase
{
    const char* name;
    Format format;
    // Writes the profile in the format into `data` and returns the path.
    std::function<std::string(const TempDataFolder&, const Profile&)> write;
};

// Lets GoogleTest print a case by its label instead of its bytes.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string WriteTo(const TempDataFolder& data, const std::string& name, const std::string& bytes)
{
    data.Write(name, bytes);
    return data.File(name);
}

// Order matters: entry 1 (XBEL) is the reference for the other formats, and entries from 3 on are
// the Firefox formats.
const std::vector<FormatCase>& Formats()
{
    static const std::vector<FormatCase> formats = {
        { "bookmarks.html", Format::Html,
          [](const TempDataFolder& d, const Profile& p) { return WriteTo(d, "bookmarks.html", browser_fixture::Html(FirefoxTopLevel(p))); } },
        { "XBEL", Format::Xbel,
          [](const TempDataFolder& d, const Profile& p) { return WriteTo(d, "bookmarks.xbel", browser_fixture::Xbel(FirefoxTopLevel(p))); } },
        { "Chromium Bookmarks", Format::ChromiumJson,
          [](const TempDataFolder& d, const Profile& p) {
              // The root names are passed so the Chromium roots get the folder names
              // FirefoxTopLevel uses.
              return WriteTo(d, "Bookmarks", browser_fixture::ChromiumJson(p, "Bookmarks Toolbar", "Other Bookmarks", "Mobile Bookmarks"));
          } },
        { "Firefox backup", Format::FirefoxJson,
          [](const TempDataFolder& d, const Profile& p) { return WriteTo(d, "bookmarks-2026-12-13.json", browser_fixture::FirefoxJson(p)); } },
        { "Firefox jsonlz4 backup", Format::FirefoxJsonLz4,
          [](const TempDataFolder& d, const Profile& p) {
              return WriteTo(d, "bookmarks-2026-12-13_12_abc.jsonlz4", browser_fixture::FirefoxJsonLz4(p));
          } },
        { "Firefox places.sqlite", Format::FirefoxPlaces,
          [](const TempDataFolder& d, const Profile& p) {
              const std::string path = d.File("places.sqlite");
              // Removes any earlier database so that writing a second profile starts a fresh file
              // instead of adding to the old rows.
              fs::remove(path);
              browser_fixture::PlacesWriter places(path);
              places.Add(p);
              return path;
          } },
    };
    return formats;
}

class EveryFormat : public ::testing::TestWithParam<FormatCase>
{
};

} // namespace

TEST_P(EveryFormat, GivesTheSameTreeAsXbel)
{
    BrowserFixture expected;
    // The expected tree comes from an XBEL import in a separate fixture.
    ASSERT_EQ(expected.ImportFile(Formats()[1].write(expected.data, SharedProfile())), 1);
    ASSERT_EQ(expected.importer.SourceFormat(), Format::Xbel);

    BrowserFixture f;
    EXPECT_EQ(f.ImportFile(GetParam().write(f.data, SharedProfile())), 1);
    EXPECT_EQ(f.importer.SourceFormat(), GetParam().format);
    // Compares with IDs renumbered, since each import generates new ones.
    EXPECT_EQ(f.Canonical(), expected.Canonical());
    // Eight bookmarks: six under the toolbar and two under the other root. Eight folders: the two
    // roots, both News folders, Empty and the three nested folders.
    EXPECT_EQ(f.importer.Counts().bookmarks, 8u);
    EXPECT_EQ(f.importer.Counts().folders, 8u);
    EXPECT_EQ(f.saves, 1);
    // Separators and the smart query are gone; the rest in the browser's order.
    EXPECT_EQ(Outline(*f.tree.GetDOM()),
              "+ Bookmarks Toolbar [1]\n"
              "  + News [1]\n"
              "    + Empty [1]\n"
              "    - LWN [1] <https://lwn.net/>\n"
              "    - Debian \xE2\x80\x93 News [2] <https://www.debian.org/News/>\n"
              "    - LWN again [3] <https://lwn.net/>\n"
              "  + News [2]\n"
              "    - Second news folder [1] <https://news.example/>\n"
              "  - Caf\xC3\xA9 & \"Cr\xC3\xAApes\" <best> [1] <https://cafe.example/?a=1&b=2>\n"
              "  - \xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0 [2] <https://work.example/>\n"
              "+ Other Bookmarks [2]\n"
              "  + Deep [1]\n"
              "    + Deeper [1]\n"
              "      + Deepest [1]\n"
              "        - Bottom [1] <https://bottom.example/>\n"
              "  - Unsorted [1] <https://unsorted.example/>\n");
}

TEST_P(EveryFormat, ImportingAgainAddsNothing)
{
    BrowserFixture f;
    const std::string path = GetParam().write(f.data, SharedProfile());
    f.ImportFile(path);
    const std::string once = f.Xml();
    // Only the size of the receipt document is kept, to check that the second import adds nothing
    // to it.
    const std::size_t receipt = f.tree.GetReceiptDOM()->Xml().size();

    // The repeat still succeeds and saves, but adds nothing. All eight bookmarks are counted as
    // skipped.
    EXPECT_EQ(f.ImportFile(path), 1);
    EXPECT_EQ(f.Xml(), once);
    EXPECT_EQ(f.tree.GetReceiptDOM()->Xml().size(), receipt);
    EXPECT_EQ(f.importer.Counts().bookmarks, 0u);
    EXPECT_EQ(f.importer.Counts().folders, 0u);
    EXPECT_EQ(f.importer.Counts().skipped, 8u);
    EXPECT_EQ(f.saves, 2);
}

TEST_P(EveryFormat, ASourceThatGrewAddsOnlyTheNewItemsAfterTheExistingOnes)
{
    BrowserFixture f;
    f.ImportFile(GetParam().write(f.data, SharedProfile()));
    Profile grown = SharedProfile();
    // Index 1 of the toolbar is the first News folder.
    grown.toolbar[1].children.push_back(Link("New in News", "https://new.example/"));
    grown.other.push_back(Folder("New folder", { Link("LWN", "https://lwn.net/") }));
    f.ImportFile(GetParam().write(f.data, grown));
    // Two new bookmarks (one in News, one in the new folder) and one new folder. The LWN link
    // inside the new folder counts as new.
    EXPECT_EQ(f.importer.Counts().bookmarks, 2u);
    EXPECT_EQ(f.importer.Counts().folders, 1u);
    const std::string outline = Outline(*f.tree.GetDOM());
    // The new bookmark takes order 4, after the three already in News, and the new folder takes
    // order 2 after Deep.
    EXPECT_NE(outline.find("    - LWN again [3] <https://lwn.net/>\n"
                           "    - New in News [4] <https://new.example/>\n"),
              std::string::npos)
        << outline;
    EXPECT_NE(outline.find("  + New folder [2]\n    - LWN [1] <https://lwn.net/>\n"), std::string::npos) << outline;
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(Formats()),
                         [](const auto& info) {
                             // GoogleTest names may contain only letters, digits and '_', so every
                             // other character in the label becomes '_'.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(BrowserImport, FirefoxPutsTheMenuAtTheTopAndLeavesTagsAndEmptyRootsOut)
{
    // Menu items sit at the top level, tags must not appear, and the empty other and mobile roots
    // are left out.
    Profile p;
    p.menu = { Folder("Mozilla Firefox", { Link("Get Help", "https://support.mozilla.org/") }),
               Link("Described", "https://described.example/", "What it is about") };
    p.toolbar = { Link("Toolbar link", "https://toolbar.example/") };
    p.tags = { Folder("linux", { Link("Tagged", "https://lwn.net/") }) };
    // Folders and bookmarks are numbered separately on each level, so both Mozilla Firefox and
    // Described have order 1.
    const std::string expected = "+ Mozilla Firefox [1]\n"
                                 "  - Get Help [1] <https://support.mozilla.org/>\n"
                                 "+ Bookmarks Toolbar [2]\n"
                                 "  - Toolbar link [1] <https://toolbar.example/>\n"
                                 "- Described [1] <https://described.example/> \"What it is about\"\n";
    // Runs only the Firefox formats, from index 3 on.
    for (std::size_t i = 3; i < Formats().size(); ++i) {
        BrowserFixture f;
        f.ImportFile(Formats()[i].write(f.data, p));
        EXPECT_EQ(Outline(*f.tree.GetDOM()), expected) << Formats()[i].name;
    }
}

TEST(BrowserImport, ChromiumRootsBecomeFoldersNamedAsInTheFileAndAnEmptyOneIsLeftOut)
{
    Profile p;
    p.toolbar = { Link("Inbox", "https://mail.example/") };
    p.other = { Link("cppreference.com", "https://cppreference.com/") };
    BrowserFixture f;
    // Root folders take the names written in the file.
    f.Import("Bookmarks", browser_fixture::ChromiumJson(p, "Lesezeichenleiste", "Weitere Lesezeichen"));
    EXPECT_EQ(Outline(*f.tree.GetDOM()), "+ Lesezeichenleiste [1]\n"
                                         "  - Inbox [1] <https://mail.example/>\n"
                                         "+ Weitere Lesezeichen [2]\n"
                                         "  - cppreference.com [1] <https://cppreference.com/>\n");
}

TEST(BrowserImport, XbelKeepsDescriptionsAndTextExactlyAndSkipsAliases)
{
    BrowserFixture f;
    // The alias, the separator and the folder's desc must leave no trace. Blanks in titles and
    // line breaks in descriptions are kept as written.
    f.Import("bookmarks.xbel", "<?xml version=\"1.0\"?>\n<!DOCTYPE xbel PUBLIC \"+//IDN python.org//DTD XML Bookmark "
                               "Exchange Language 1.0//EN//XML\" \"http://www.python.org/topics/xml/dtds/xbel-1.0.dtd\">\n"
                               "<xbel version=\"1.0\"><title>Mine</title>"
                               "<folder id=\"f1\"><title> Spaced  </title><desc>folders have no description here</desc>"
                               "<bookmark href=\"https://a.example/\"><title>A</title><desc>line one\nline two</desc></bookmark>"
                               "<alias ref=\"f1\"/><separator/></folder></xbel>");
    EXPECT_EQ(Outline(*f.tree.GetDOM()), "+  Spaced   [1]\n"
                                         "  - A [1] <https://a.example/> \"line one\nline two\"\n");
}

TEST(BrowserImport, ProgressCountsEveryBookmarkAgainstTheExpectedNumber)
{
    BrowserFixture f;
    std::vector<std::string> seen;
    // Each report gives the bookmarks handled so far, added plus skipped, against the expected
    // total.
    f.importer.SetStatusCtrl([&](const BookmarkProgress& p) {
        seen.push_back(std::to_string(p.bookmarks + p.skipped) + "/" + std::to_string(p.expected) + " " + p.link);
    });
    Profile p;
    p.toolbar = { Link("A", "https://a.example/"), Link("B", "https://b.example/") };
    f.Import("Bookmarks", browser_fixture::ChromiumJson(p));
    // The second import skips both bookmarks but still reports them one by one, as the last two
    // entries show.
    f.ImportFile(f.data.File("Bookmarks"));
    EXPECT_EQ(seen, (std::vector<std::string>{ "1/2 https://a.example/", "2/2 https://b.example/",
                                               "1/2 https://a.example/", "2/2 https://b.example/" }));
}

TEST(BrowserImport, ACancelBeforeTheTreeChangesLeavesItUntouched)
{
    BrowserFixture f;
    const std::string before = f.Xml();
    // The cancel is made before Import runs. The import returns 0 with no tree change, no receipt
    // and no save.
    f.importer.Cancel();
    Profile p;
    p.toolbar = { Link("A", "https://a.example/") };
    EXPECT_EQ(f.Import("Bookmarks", browser_fixture::ChromiumJson(p)), 0);
    EXPECT_EQ(f.Xml(), before);
    EXPECT_FALSE(f.tree.GetReceiptDOM());
    EXPECT_EQ(f.saves, 0);
}

TEST(BrowserImport, ACancelOnceItemsAreInsertedLetsTheImportFinish)
{
    BrowserFixture f;
    // A cancel made from the first progress report, once insertion has begun, is not honoured.
    // Both bookmarks are added and the tree is saved.
    f.importer.SetStatusCtrl([&](const BookmarkProgress&) { f.importer.Cancel(); });
    Profile p;
    p.toolbar = { Link("A", "https://a.example/"), Link("B", "https://b.example/") };
    EXPECT_EQ(f.Import("Bookmarks", browser_fixture::ChromiumJson(p)), 1);
    EXPECT_EQ(f.importer.Counts().bookmarks, 2u);
    EXPECT_EQ(f.saves, 1);
}

TEST(BrowserImport, PlacesOfARunningFirefoxAreReadWithoutDisturbingIt)
{
    BrowserFixture f;
    // The private copy goes to the temporary folder: this test's own.
    const std::string tmp = f.data.File("tmp");
    fs::create_directories(tmp);
    // TMPDIR is pointed at this test's folder and put back at the end, or unset again if it was
    // unset before.
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string restore = oldTmp != nullptr ? oldTmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::string path = f.data.File("places.sqlite");
    // Firefox holds the database open in write-ahead-log mode; its latest
    // bookmark is only in the log.
    browser_fixture::PlacesWriter firefox(path, true);
    Profile p;
    p.toolbar = { Link("Only in the log", "https://wal.example/") };
    firefox.Add(p);
    ASSERT_TRUE(fs::exists(path + "-wal"));
    const auto size = fs::file_size(path);

    EXPECT_EQ(f.ImportFile(path), 1);
    EXPECT_EQ(Outline(*f.tree.GetDOM()), "+ Bookmarks Toolbar [1]\n  - Only in the log [1] <https://wal.example/>\n");
    EXPECT_EQ(fs::file_size(path), size);
    // The browser goes on writing as before.
    EXPECT_NO_THROW(firefox.Exec("INSERT INTO moz_places (url) VALUES ('https://after.example/')"));
    // and nothing is left behind.
    EXPECT_TRUE(fs::is_empty(tmp));
    if (oldTmp != nullptr)
        setenv("TMPDIR", restore.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

namespace {

// One damaged input: a label, the file name to write, a generator for its bytes, and the start of
// the expected reason.
struct DamageCase
{
    const char* what;
    const char* file;
    std::function<std::string()> bytes;
    // The start of the reason after "Unable to read the bookmark file <path> | ".
    std::string reason;
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.what;
}

Profile SmallProfile()
{
    Profile p;
    // A folder with one bookmark plus one more bookmark, enough for the cut-short cases to break
    // off partway.
    p.toolbar = { Folder("F", { Link("A", "https://a.example/") }), Link("B", "https://b.example/") };
    return p;
}

std::string Half(const std::string& bytes)
{
    // Keeps the first half of the bytes, rounding down.
    return bytes.substr(0, bytes.size() / 2);
}

std::string PlacesBytes(const Profile& p)
{
    TempDataFolder scratch;
    {
        // The inner scope ends the writer before the file is read, so the read sees the finished
        // database.
        browser_fixture::PlacesWriter places(scratch.File("places.sqlite"));
        places.Add(p);
    }
    return scratch.Read("places.sqlite");
}

class DamagedFile : public ::testing::TestWithParam<DamageCase>
{
};

} // namespace

TEST_P(DamagedFile, FailsClearlyAndChangesNothing)
{
    BrowserFixture f;
    // A first import, so that the failed one has something to leave alone.
    Profile before;
    before.toolbar = { Link("Kept", "https://kept.example/") };
    // An earlier good import gives the failed one a tree, a receipt and one save to leave
    // unchanged.
    f.Import("first.json", browser_fixture::ChromiumJson(before));
    const std::string xml = f.Xml();
    const std::string receipt = f.tree.GetReceiptDOM()->Xml();

    const std::string failure = FailureOf([&] { f.Import(GetParam().file, GetParam().bytes()); });
    const std::string prefix = "Unable to read the bookmark file " + f.data.File(GetParam().file) + " | " + GetParam().reason;
    // Only the prefix is compared because the rest of the reason can carry parser detail.
    EXPECT_EQ(failure.substr(0, prefix.size()), prefix) << failure;
    EXPECT_EQ(f.Xml(), xml);
    EXPECT_EQ(f.tree.GetReceiptDOM()->Xml(), receipt);
    // A failed import must not save, so the count stays at the one save from the first import.
    EXPECT_EQ(f.saves, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(
        DamageCase{ "Chromium file cut short", "Bookmarks", [] { return Half(browser_fixture::ChromiumJson(SmallProfile())); },
                    "not valid JSON: [json.exception.parse_error.101] parse error at line" },
        DamageCase{ "Firefox backup cut short", "backup.json", [] { return Half(browser_fixture::FirefoxJson(SmallProfile())); },
                    "not valid JSON: [json.exception.parse_error.101] parse error at line" },
        DamageCase{ "JSON of another program", "other.json", [] { return std::string("{\"name\": \"not bookmarks\"}"); },
                    "the JSON text is neither a Chromium bookmark file nor a Firefox bookmark backup" },
        DamageCase{ "Chromium folder whose children are not a list", "Bookmarks",
                    [] { return std::string("{\"roots\":{\"bookmark_bar\":{\"type\":\"folder\",\"children\":{}}}}"); },
                    "Chromium Bookmarks: the children of a folder are not a list" },
        DamageCase{ "jsonlz4 cut short", "backup.jsonlz4", [] { return Half(browser_fixture::FirefoxJsonLz4(SmallProfile())); },
                    "Firefox backup (jsonlz4): the compressed data is damaged or cut short" },
        DamageCase{ "jsonlz4 header only", "backup.jsonlz4", [] { return std::string("mozLz40\0\x10", 9); },
                    "Firefox backup (jsonlz4): the mozLz4 file ends inside its header" },
        DamageCase{ "jsonlz4 claiming more than it holds", "backup.jsonlz4",
                    [] {
                        std::string bytes = browser_fixture::FirefoxJsonLz4(SmallProfile());
                        // Per the case name, overwriting this header byte makes the header claim
                        // more data than the file holds.
                        bytes[11] = '\x7F';
                        return bytes;
                    },
                    "Firefox backup (jsonlz4): the mozLz4 header claims" },
        DamageCase{ "jsonlz4 claiming less than it holds", "backup.jsonlz4",
                    [] {
                        std::string bytes = browser_fixture::FirefoxJsonLz4(SmallProfile());
                        // Lowering this header byte by one makes the header claim less than the
                        // compressed data holds.
                        bytes[8] = static_cast<char>(bytes[8] - 1);
                        return bytes;
                    },
                    "Firefox backup (jsonlz4): the compressed data is damaged or cut short" },
        DamageCase{ "XBEL cut short", "bookmarks.xbel",
                    [] { return Half(browser_fixture::Xbel({ Folder("F", { Link("A", "https://a.example/") }), Link("B", "https://b.example/") })); },
                    "XBEL: " },
        DamageCase{ "XBEL with another root", "bookmarks.xbel", [] { return std::string("<!DOCTYPE xbel><opml/>"); },
                    "XBEL: the root element is not <xbel>" },
        DamageCase{ "places.sqlite cut short", "places.sqlite", [] { return Half(PlacesBytes(SmallProfile())); },
                    "Firefox places.sqlite: " },
        DamageCase{ "SQLite database of another program", "places.sqlite",
                    [] {
                        TempDataFolder scratch;
                        {
                            browser_fixture::PlacesWriter places(scratch.File("other.sqlite"));
                            // Dropping this table turns the database into one the importer must
                            // reject as not a places database.
                            places.Exec("DROP TABLE moz_bookmarks");
                        }
                        return scratch.Read("other.sqlite");
                    },
                    "Firefox places.sqlite: not a Firefox places database" },
        DamageCase{ "bookmarks.html cut short", "bookmarks.html",
                    [] {
                        const std::string html = browser_fixture::Html({ Folder("F", { Link("A", "https://a.example/") }),
                                                                         Link("B", "https://b.example/") });
                        // Cuts the file just before B's entry. The inner folder's list is already
                        // closed, so only the outer list is left open.
                        return html.substr(0, html.find("<DT><A HREF=\"https://b"));
                    },
                    "bookmarks.html: the file ends with 1 list still open: it was cut short" },
        DamageCase{ "a picture", "picture.png", [] { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); },
                    "not a bookmark file" }),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(BrowserImport, AMissingFileFailsWithTheSystemsReason)
{
    BrowserFixture f;
    const std::string path = f.data.File("missing");
    // The reason is the system's text for the missing file, and nothing is saved.
    EXPECT_EQ(FailureOf([&] { f.ImportFile(path); }), "Unable to open " + path + " | No such file or directory");
    EXPECT_EQ(f.saves, 0);
}

TEST(BrowserImport, ExportToXbelOrHtmlThenImportGivesBackTheSameTree)
{
    // Names and descriptions with blanks at their ends, line breaks, tabs,
    // markup characters and non-ASCII text.
    const std::vector<Node> top = {
        Folder("  Leading and trailing  ", { Link(" a ", "https://a.example/?x=1&y=\"2\"", "  described  "),
                                             Link("tab\there", "https://b.example/", "line one\nline two\n"),
                                             Folder("\xE2\x80\x93 <inner> &", {}) }),
        Link("top \xC3\xA9", "https://top.example/", "\n starts with a line break"),
        Link("carriage", "https://cr.example/", "ends with a carriage return\r"),
    };
    BrowserFixture original;
    original.Import("source.xbel", browser_fixture::Xbel(top));
    ASSERT_EQ(Outline(*original.tree.GetDOM()),
              "+   Leading and trailing   [1]\n"
              "  + \xE2\x80\x93 <inner> & [1]\n"
              "  -  a  [1] <https://a.example/?x=1&y=\"2\"> \"  described  \"\n"
              "  - tab\there [2] <https://b.example/> \"line one\nline two\n\"\n"
              "- top \xC3\xA9 [1] <https://top.example/> \"\n starts with a line break\"\n"
              "- carriage [2] <https://cr.example/> \"ends with a carriage return\r\"\n");

    const xml::Document& tree = *original.tree.GetDOM();
    // Exports the same tree to both formats, imports each into a fresh fixture, and compares the
    // results with IDs renumbered.
    for (const auto& [name, text] : { std::pair{ "export.xbel", BExportXbel::ToXbel(tree) },
                                      std::pair{ "export.html", BExportHtml::ToHtml(tree) } }) {
        BrowserFixture again;
        again.Import(name, text);
        EXPECT_EQ(again.Canonical(), original.Canonical()) << name;
    }
}

TEST(BrowserImport, TheMostRecentlyUsedProfileIsFound)
{
    TempDataFolder home;
    // A home folder with no browser profiles gives an empty path.
    EXPECT_EQ(BImportBrowser::FindProfileBookmarks(home.Path()), "");

    // Writes a one-byte file, sets its modification time ageSeconds in the past, and returns its
    // path.
    const auto make = [&](const std::string& file, int ageSeconds) {
        home.Write(file, "x");
        fs::last_write_time(home.File(file), fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
        return home.File(file);
    };
    fs::create_directories(home.File(".mozilla/firefox/abcd.default-release"));
    fs::create_directories(home.File(".config/chromium/Default"));
    fs::create_directories(home.File(".config/google-chrome/Profile 1"));
    make(".mozilla/firefox/abcd.default-release/places.sqlite", 300);
    const std::string chrome = make(".config/google-chrome/Profile 1/Bookmarks", 100);
    make(".config/chromium/Default/Bookmarks", 200);
    // The Chrome file is the youngest at 100 seconds, ahead of Chromium at 200 and Firefox at 300.
    EXPECT_EQ(BImportBrowser::FindProfileBookmarks(home.Path()), chrome);

    // Firefox's write-ahead log says when the profile was last used.
    make(".mozilla/firefox/abcd.default-release/places.sqlite-wal", 10);
    EXPECT_EQ(BImportBrowser::FindProfileBookmarks(home.Path()),
              home.File(".mozilla/firefox/abcd.default-release/places.sqlite"));
}
