/*
 * Tests that BImportHtml reads a bookmark HTML file into an empty BTree. A fixture writes the
 * markup into a temporary data folder and counts saves instead of writing them. Each test builds
 * the fixture, imports, and compares the tree with the text of Outline. In that text '+' marks a
 * folder, '-' a bookmark, [n] its place among siblings of its kind, <...> the link and a quoted
 * tail the description. Success returns 1 and saves once, while failures come back through
 * FailureOf as 'message | detail' and leave the saver uncalled.
 */
#include "import/BImportHtml.h"

#include "ImportTestSupport.h"
#include "foundation/BException.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using import_test::FailureOf;
using import_test::kEmptyTree;
using import_test::Outline;
using testing_support::TempDataFolder;

namespace {

struct HtmlFixture
{
    // Also receives Error.xml, which the failure tests read back.
    TempDataFolder data;
    BTree tree;
    BImportHtml importer;
    int saves = 0;

    HtmlFixture()
    {
        // Starts from the shared empty tree, so every item found afterwards came from the import.
        tree.ApplyXml(kEmptyTree);
        importer.Tree(tree);
        // Replaces the real save with a counter, so tests can check that a successful import saves
        // exactly once and a failed one not at all.
        importer.SetSaver([this](BTree&) { ++saves; });
    }

    // Imports `html` written to a file of the data folder.
    int Import(const std::string& html)
    {
        // Each call overwrites the same file, so a second Import reads whatever was written last.
        data.Write("bookmarks.html", html);
        importer.Path(data.File("bookmarks.html"));
        return importer.Import();
    }
    std::string Result() const { return Outline(*tree.GetDOM()); }
    std::string Xml() const
    {
        std::string xml;
        tree.GetXml(xml);
        return xml;
    }
};

std::string Fixture(const char* name)
{
    // Read as raw bytes and handed on unchanged, so the importer sees the file's own encoding.
    return import_test::ReadBytes(std::string(LARKSPUR_TEST_DATA_DIR) + "/import/" + name);
}

} // namespace

TEST(BookmarkFileImport, ReadsAFirefoxExport)
{
    // Its smart query "Recent Tags" (a place: link) is not a bookmark.
    HtmlFixture f;
    EXPECT_EQ(f.Import(Fixture("firefox-bookmarks.html")), 1);
    EXPECT_EQ(f.Result(),
              "+ Mozilla Firefox [1]\n"
              "  - Get Help [1] <https://support.mozilla.org/products/firefox>\n"
              "  - About Us [2] <https://www.mozilla.org/about/>\n"
              "+ Bookmarks Toolbar [2]\n"
              "  + Kochen & Backen [1]\n"
              "    - K\xC3\xA4sesp\xC3\xA4tzle [1] <https://rezepte.example/suche?q=K%C3%A4sesp%C3%A4tzle&lang=de>\n"
              "    - Brot \xE2\x80\x93 Grundrezept [2] <https://rezepte.example/brot>\n"
              "  - Caf\xC3\xA9 \xE2\x80\x93 Wikipedia [1] <https://en.wikipedia.org/wiki/Caf%C3%A9> "
              "\"Coffee & more: the article about the \"caf\xC3\xA9\" <with history>\"\n"
              "  - Hacker News [2] <https://news.ycombinator.com/>\n"
              "- Debian -- The Universal Operating System [1] <https://www.debian.org/>\n");
    EXPECT_EQ(f.saves, 1);
}

TEST(BookmarkFileImport, ReadsAChromeExport)
{
    HtmlFixture f;
    f.Import(Fixture("chrome-bookmarks.html"));
    // Folders are numbered apart from bookmarks at each level, an empty folder is still created,
    // and a link with a non-http scheme is kept as written.
    EXPECT_EQ(f.Result(), "+ Bookmarks bar [1]\n"
                          "  + \xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0 [1]\n"
                          "    + Empty folder [1]\n"
                          "    - Open issues <mine> [1] <https://tracker.example/issues?assignee=me&state=open>\n"
                          "  - Inbox (3) - me@example.com [1] <https://mail.example.com/mail/u/0/#inbox>\n"
                          "  - Video & music [2] <https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s>\n"
                          "+ Other bookmarks [2]\n"
                          "  - cppreference.com [1] <https://cppreference.com/>\n"
                          "  - Settings [2] <chrome://settings/>\n");
}

TEST(BookmarkFileImport, ItemsAreWrittenAsTheTreeStoresThem)
{
    HtmlFixture f;
    // The DD text after an anchor becomes that bookmark's Description.
    f.Import("<DL><DT><H3>F</H3><DL><DT><A HREF=\"http://a/\">A</A><DD>d</DL></DL>");
    const xml::Document& doc = *f.tree.GetDOM();
    const xml::Node folder = doc.SelectSingleNode("/BookmarkTree/Folders/Folder");
    const xml::Node bookmark = doc.SelectSingleNode("/BookmarkTree/Bookmarks/Bookmark");
    ASSERT_TRUE(folder && bookmark);
    // A fresh 36-character ID, and a top-level folder carries no ParentID attribute at all rather
    // than an empty one.
    EXPECT_EQ(folder.AttributeText("ID").size(), 36u);
    EXPECT_FALSE(folder.HasAttribute("ParentID"));
    EXPECT_EQ(bookmark.AttributeText("ParentID"), folder.AttributeText("ID"));
    EXPECT_EQ(bookmark.AttributeText("Description"), "d");
    // Every item is also in the change receipt, to be sent with the next save.
    ASSERT_TRUE(f.tree.GetReceiptDOM());
    // One insert for the folder plus one for the bookmark.
    EXPECT_EQ(f.tree.GetReceiptDOM()->SelectNodes("//*[@Action='Insert']").size(), 2u);
}

TEST(BookmarkFileImport, TheStatusLineFollowsEachBookmark)
{
    HtmlFixture f;
    std::vector<std::string> seen;
    f.importer.SetStatusCtrl([&](const BookmarkProgress& p) {
        seen.push_back(std::to_string(p.folders) + " " + std::to_string(p.bookmarks) + " " + p.link);
    });
    // The callback fires per bookmark only, and its counts are cumulative: F is already counted
    // when B arrives, giving '1 2'.
    f.Import("<DL><DT><A HREF=\"http://a/\">A</A><DT><H3>F</H3><DL><DT><A HREF=\"http://b/\">B</A></DL></DL>");
    EXPECT_EQ(seen, (std::vector<std::string>{ "0 1 http://a/", "1 2 http://b/" }));
}

TEST(BookmarkFileImport, AFileWithoutBookmarksImportsNothingAndSaves)
{
    HtmlFixture f;
    EXPECT_EQ(f.Import("<html><body>Nothing here</body></html>"), 1);
    EXPECT_EQ(f.Result(), "");
    EXPECT_EQ(f.saves, 1);
}

TEST(BookmarkFileImport, AMissingFileFailsWithALoggedErrorAndSavesNothing)
{
    HtmlFixture f;
    const std::string path = f.data.File("missing.html");
    f.importer.Path(path);
    // The text after the bar is the system's error message, and the failure is also logged to
    // Error.xml under the class name.
    EXPECT_EQ(FailureOf([&] { f.importer.Import(); }), "Unable to open " + path + " | No such file or directory");
    EXPECT_EQ(f.saves, 0);
    EXPECT_NE(f.data.Read("Error.xml").find("BImportHtml"), std::string::npos);
}

TEST(BookmarkFileImport, AFolderIsNotAFile)
{
    HtmlFixture f;
    f.importer.Path(f.data.Path());
    EXPECT_EQ(FailureOf([&] { f.importer.Import(); }), "Unable to open " + f.data.Path() + " | Is a directory");
}

TEST(BookmarkFileImport, AFileTheParserCannotReadToItsEndChangesNothing)
{
    HtmlFixture f;
    const std::string before = f.Xml();
    // The explicit length keeps the NUL byte and the markup after it in the string. The 41
    // characters before the NUL fill columns 1 to 41, so reading stops at column 42, and even the
    // bookmark before it is not kept.
    const std::string html("<DL><DT><A HREF=\"http://first/\">first</A>\0<DT><A HREF=\"http://lost/\">lost</A></DL>", 80);
    EXPECT_EQ(FailureOf([&] { f.Import(html); }),
              "Unable to read the bookmark file " + f.data.File("bookmarks.html") + " | reading stopped at line 1, column 42");
    EXPECT_EQ(f.Xml(), before);
    EXPECT_EQ(f.saves, 0);
}

TEST(BookmarkFileImport, ImportingTwiceAddsNothing)
{
    HtmlFixture f;
    const std::string html = "<DL><DT><H3>F</H3><DL><DT><A HREF=\"http://a/\">A</A></DL><DT><A HREF=\"http://a/\">A</A></DL>";
    f.Import(html);
    const std::string once = f.Xml();
    f.Import(html);
    EXPECT_EQ(f.Xml(), once);
    // The second pass leaves the tree unchanged and counts two items as skipped.
    EXPECT_EQ(f.importer.Counts().skipped, 2u);
}

TEST(BookmarkFileImport, TheDemoSampleFileImports)
{
    HtmlFixture f;
    f.Import(import_test::ReadBytes(std::string(LARKSPUR_RESOURCE_DIR) + "/demo/bookmarks.html"));
    EXPECT_EQ(f.Result(), "+ Bookmarks bar [1]\n"
                          "  + Cuisine & Caf\xC3\xA9s [1]\n"
                          "    - Cr\xC3\xAApe \xE2\x80\x93 Wikip\xC3\xA9" "dia [1] <https://fr.wikipedia.org/wiki/Cr%C3%AApe> "
                          "\"Recettes & histoire de la cr\xC3\xAApe\"\n"
                          "    - Tarte recipes [2] <https://recipes.example/search?q=tarte&sort=rating>\n"
                          "  - LWN.net [1] <https://lwn.net/>\n"
                          "- OpenStreetMap [1] <https://www.openstreetmap.org/> \"The free wiki world map\"\n");
}
