#include "import/BExportHtml.h"

#include "ImportTestSupport.h"
#include "import/BImportHtml.h"
#include "import/BImportIE.h"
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

constexpr const char* kHeader = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                                "<!-- This is an automatically generated file.\n"
                                "     It will be read and overwritten.\n"
                                "     DO NOT EDIT! -->\n"
                                "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                                "<TITLE>Bookmarks</TITLE>\n"
                                "<H1>Bookmarks</H1>\n";

std::unique_ptr<xml::Document> TreeOf(const std::string& xml)
{
    auto doc = std::make_unique<xml::Document>();
    EXPECT_TRUE(doc->LoadXml(xml)) << doc->ParseErrorReason();
    return doc;
}

// Imports `html` into a fresh empty tree and returns its outline.
std::string ImportedOutline(const TempDataFolder& data, const std::string& html)
{
    data.Write("exported.html", html);
    BTree tree;
    tree.ApplyXml(kEmptyTree);
    BImportHtml importer;
    importer.Tree(tree);
    importer.Path(data.File("exported.html"));
    importer.SetSaver([](BTree&) {});
    importer.Import();
    return Outline(*tree.GetDOM());
}

} // namespace

TEST(BookmarkFileExport, WritesFoldersThenBookmarksByOrderOnEachLevel)
{
    auto tree = TreeOf("<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders>"
                       "<Folder ID=\"F2\" Name=\"Second\" UIOrder=\"2\"/>"
                       "<Folder ID=\"F1\" Name=\"R&amp;D &lt;1&gt;\" UIOrder=\"1\"/>"
                       "<Folder ID=\"F3\" Name=\"Inner\" ParentID=\"F1\" UIOrder=\"1\"/>"
                       "</Folders><Bookmarks>"
                       "<Bookmark ID=\"B1\" Name=\"Top\" UIOrder=\"2\" Link=\"http://top/?a=1&amp;b=&quot;2&quot;\"/>"
                       "<Bookmark ID=\"B2\" Name=\"First\" UIOrder=\"1\" Link=\"http://first/\" Description=\"Line &amp; more\"/>"
                       "<Bookmark ID=\"B3\" Name=\"Caf\xC3\xA9\" ParentID=\"F3\" UIOrder=\"1\" Link=\"http://cafe/\"/>"
                       "</Bookmarks></BookmarkTree>");
    EXPECT_EQ(BExportHtml::ToHtml(*tree), std::string(kHeader) +
                                              "<DL><p>\n"
                                              "    <DT><H3>R&amp;D &lt;1&gt;</H3>\n"
                                              "    <DL><p>\n"
                                              "        <DT><H3>Inner</H3>\n"
                                              "        <DL><p>\n"
                                              "            <DT><A HREF=\"http://cafe/\">Caf\xC3\xA9</A>\n"
                                              "        </DL><p>\n"
                                              "    </DL><p>\n"
                                              "    <DT><H3>Second</H3>\n"
                                              "    <DL><p>\n"
                                              "    </DL><p>\n"
                                              "    <DT><A HREF=\"http://first/\">First</A>\n"
                                              "    <DD>Line &amp; more\n"
                                              "    <DT><A HREF=\"http://top/?a=1&amp;b=&quot;2&quot;\">Top</A>\n"
                                              "</DL><p>\n");
}

TEST(BookmarkFileExport, AnEmptyTreeGivesAnEmptyList)
{
    EXPECT_EQ(BExportHtml::ToHtml(*TreeOf(kEmptyTree)), std::string(kHeader) + "<DL><p>\n</DL><p>\n");
    EXPECT_EQ(BExportHtml::ToHtml(xml::Document()), std::string(kHeader) + "<DL><p>\n</DL><p>\n");
}

TEST(BookmarkFileExport, UnreachableItemsAreLeftOutAndLoopsEnd)
{
    // O1 names a deleted folder; C1 and C2 name each other; D1 appears twice;
    // N1 has no ID, so its children would be the top level again.
    auto tree = TreeOf("<BookmarkTree><Folders>"
                       "<Folder ID=\"C1\" Name=\"cycle one\" ParentID=\"C2\" UIOrder=\"1\"/>"
                       "<Folder ID=\"C2\" Name=\"cycle two\" ParentID=\"C1\" UIOrder=\"1\"/>"
                       "<Folder ID=\"D1\" Name=\"twin\" UIOrder=\"1\"/>"
                       "<Folder ID=\"D1\" Name=\"twin\" UIOrder=\"2\"/>"
                       "<Folder Name=\"no id\" UIOrder=\"3\"/>"
                       "</Folders><Bookmarks>"
                       "<Bookmark ID=\"O1\" Name=\"orphan\" ParentID=\"GONE\" UIOrder=\"1\" Link=\"http://o/\"/>"
                       "<Bookmark ID=\"B1\" Name=\"in twin\" ParentID=\"D1\" UIOrder=\"1\" Link=\"http://t/\"/>"
                       "</Bookmarks></BookmarkTree>");
    EXPECT_EQ(BExportHtml::ToHtml(*tree), std::string(kHeader) +
                                              "<DL><p>\n"
                                              "    <DT><H3>twin</H3>\n"
                                              "    <DL><p>\n"
                                              "        <DT><A HREF=\"http://t/\">in twin</A>\n"
                                              "    </DL><p>\n"
                                              "    <DT><H3>twin</H3>\n"
                                              "    <DL><p>\n"
                                              "    </DL><p>\n"
                                              "    <DT><H3>no id</H3>\n"
                                              "    <DL><p>\n"
                                              "    </DL><p>\n"
                                              "</DL><p>\n");
}

TEST(BookmarkFileExport, ReportsEachBookmarkWritten)
{
    auto tree = TreeOf("<BookmarkTree><Folders><Folder ID=\"F\" Name=\"f\" UIOrder=\"1\"/></Folders><Bookmarks>"
                       "<Bookmark ID=\"A\" Name=\"a\" ParentID=\"F\" UIOrder=\"1\" Link=\"http://a/\"/>"
                       "<Bookmark ID=\"B\" Name=\"b\" UIOrder=\"1\" Link=\"http://b/\"/></Bookmarks></BookmarkTree>");
    std::vector<std::string> seen;
    BExportHtml::ToHtml(*tree, [&](const BookmarkProgress& p) {
        seen.push_back(std::to_string(p.folders) + " " + std::to_string(p.bookmarks) + " " + p.link);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{ "1 1 http://a/", "1 2 http://b/" }));
}

TEST(BookmarkFileExport, ExportThenImportGivesBackTheSameTree)
{
    TempDataFolder data;
    const std::string demo = import_test::ReadBytes(std::string(LARKSPUR_RESOURCE_DIR) + "/demo/BookmarkTree.xml");
    auto tree = TreeOf(demo);
    const std::string before = Outline(*tree);
    ASSERT_NE(before, "");
    EXPECT_EQ(ImportedOutline(data, BExportHtml::ToHtml(*tree)), before);
}

// Regression: the round trip used to trim blanks around names and
// descriptions, so an exported tree came back changed.
TEST(BookmarkFileExport, BlanksAroundNamesAndDescriptionsSurviveExportAndImport)
{
    TempDataFolder data;
    auto tree = TreeOf("<BookmarkTree LastUpdate=\"\"><Folders>"
                       "<Folder ID=\"F1\" Name=\"  Padded folder \" UIOrder=\"1\"/>"
                       "</Folders><Bookmarks>"
                       "<Bookmark ID=\"B1\" Name=\" Padded \" ParentID=\"F1\" UIOrder=\"1\" Link=\"http://a/\" "
                       "Description=\"  two blanks before, a tab after&#9;\"/>"
                       "<Bookmark ID=\"B2\" Name=\"&#10;line break first\" UIOrder=\"1\" Link=\"http://b/\" "
                       "Description=\"ends with line breaks&#10;&#13;&#10; \"/>"
                       "</Bookmarks></BookmarkTree>");
    const std::string before = Outline(*tree);
    ASSERT_NE(before.find("  - " " Padded " " [1]"), std::string::npos) << before;
    EXPECT_EQ(ImportedOutline(data, BExportHtml::ToHtml(*tree)), before);
}

TEST(BookmarkFileExport, ABrowserExportSurvivesImportExportImport)
{
    TempDataFolder data;
    for (const char* name : { "firefox-bookmarks.html", "chrome-bookmarks.html" }) {
        const std::string first =
            ImportedOutline(data, import_test::ReadBytes(std::string(LARKSPUR_TEST_DATA_DIR) + "/import/" + name));
        BTree tree;
        tree.ApplyXml(kEmptyTree);
        BImportHtml importer;
        importer.Tree(tree);
        importer.Path(data.File("exported.html"));
        importer.SetSaver([](BTree&) {});
        importer.Import();
        EXPECT_EQ(ImportedOutline(data, BExportHtml::ToHtml(*tree.GetDOM())), first) << name;
    }
}

TEST(BookmarkFileExport, AFavoritesImportSurvivesExportAndImport)
{
    TempDataFolder data;
    BTree tree;
    tree.ApplyXml(kEmptyTree);
    BImportIE importer;
    importer.Tree(tree);
    importer.Path(std::string(LARKSPUR_TEST_DATA_DIR) + "/import/Favorites");
    importer.SetSaver([](BTree&) {});
    importer.Import();
    const std::string before = Outline(*tree.GetDOM());
    EXPECT_EQ(ImportedOutline(data, BExportHtml::ToHtml(*tree.GetDOM())), before);
}

TEST(BookmarkFileExport, ExportWritesTheFileAndReportsAPathItCannotWrite)
{
    TempDataFolder data;
    auto tree = TreeOf(kEmptyTree);
    BExportHtml::Export(*tree, data.File("out.html"));
    EXPECT_EQ(data.Read("out.html"), BExportHtml::ToHtml(*tree));
    const std::string bad = data.File("no-such-folder/out.html");
    EXPECT_EQ(FailureOf([&] { BExportHtml::Export(*tree, bad); }), "Unable to save " + bad + " | No such file or directory");
}
