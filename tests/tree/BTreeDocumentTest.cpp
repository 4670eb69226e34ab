#include "foundation/BException.h"
#include "foundation/HRException.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using testing_support::TempDataFolder;

namespace {

constexpr const char* kSampleTree =
    "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\">"
    "<Folders><Folder ID=\"F1\" Name=\"News\" UIOrder=\"1\"/></Folders>"
    "<Bookmarks><Bookmark ID=\"B1\" Name=\"Paper\" ParentID=\"F1\" Link=\"http://a/?x=1&amp;y=2\" Extra=\"kept\"/></Bookmarks>"
    "</BookmarkTree>";

std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const BException& ex) {
        return ex.Message() + " | " + ex.Description();
    }
    return "no exception";
}

} // namespace

TEST(TreeDocument, StartsEmptyAndTakesXml)
{
    TempDataFolder folder;
    BTree tree;
    std::string xml;
    tree.GetXml(xml);
    EXPECT_EQ(xml, "");
    tree.ApplyXml(kSampleTree);
    tree.GetXml(xml);
    EXPECT_EQ(xml, std::string(kSampleTree) + "\n");
    EXPECT_EQ(tree.GetDOM()->SelectSingleNode("//Bookmark[@ID=$id]/@Extra", { { "id", "B1" } }).Text(), "kept");
}

TEST(TreeDocument, LoadFromFileRunsTheStylesheetAndKeepsUnknownAttributes)
{
    TempDataFolder folder;
    folder.Write("BookmarkTree.xml", kSampleTree);
    BTree tree;
    tree.LoadFromFile(BTree::TreeFilePath());
    std::string xml;
    tree.GetXml(xml);
    EXPECT_EQ(xml, std::string(kSampleTree) + "\n");
}

TEST(TreeDocument, AStylesheetThatRewritesTheTreeIsApplied)
{
    TempDataFolder folder;
    folder.Write("BookmarkTree.xsl",
                 "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                 "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy></xsl:template>"
                 "<xsl:template match=\"@Extra\"/></xsl:stylesheet>");
    folder.Write("BookmarkTree.xml", kSampleTree);
    BTree tree;
    tree.LoadFromFile(BTree::TreeFilePath());
    EXPECT_FALSE(tree.GetDOM()->SelectSingleNode("//@Extra"));
}

TEST(TreeDocument, BadInputIsReportedAndLeavesTheTreeAsItWas)
{
    TempDataFolder folder;
    BTree tree;
    tree.ApplyXml(kSampleTree);
    const std::string treePath = BTree::TreeFilePath();
    const std::string xslPath = BTree::StylesheetPath();

    struct Case { const char* name; std::function<void()> arrange; std::function<void()> act; std::string expected; };
    std::vector<Case> cases {
        { "missing tree file", [] {}, [&] { tree.LoadFromFile(treePath); },
          "Failed to load " + treePath + " | No such file or directory" },
        { "empty tree file", [&] { folder.Write("BookmarkTree.xml", ""); }, [&] { tree.LoadFromFile(treePath); },
          "Failed to load " + treePath + " | the document is empty" },
        { "malformed tree file", [&] { folder.Write("BookmarkTree.xml", "<BookmarkTree><Folders>"); },
          [&] { tree.LoadFromFile(treePath); }, "Failed to load " + treePath + " | " },
        { "missing stylesheet",
          [&] { folder.Write("BookmarkTree.xml", kSampleTree); std::filesystem::remove(xslPath); },
          [&] { tree.LoadFromFile(treePath); }, "Failed to load " + xslPath + " | No such file or directory" },
        { "stylesheet that is not XSLT", [&] { folder.Write("BookmarkTree.xsl", "<nothing/>"); },
          [&] { tree.LoadFromFile(treePath); }, "Failed to apply XSL to the tree | " },
        { "empty text", [] {}, [&] { tree.ApplyXml(""); }, "Failed to load XML" + xslPath + " | the document is empty" },
        { "malformed text", [] {}, [&] { tree.ApplyXml("<a>"); }, "Failed to load XML" + xslPath + " | " },
    };
    for (const Case& c : cases) {
        c.arrange();
        std::string got = MessageOf(c.act);
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name;
        std::string xml;
        tree.GetXml(xml);
        EXPECT_EQ(xml, std::string(kSampleTree) + "\n") << c.name;
    }
    xml::Document log;
    ASSERT_TRUE(log.Load(folder.File("Error.xml")));
    EXPECT_EQ(log.SelectNodes("/Log/AppException[Location/File='BTree']").size(), cases.size());
}

TEST(TreeDocument, SaveWritesTheDocumentAndReportsFailures)
{
    TempDataFolder folder;
    BTree tree;
    tree.ApplyXml(kSampleTree);
    tree.Save(BTree::TreeFilePath());
    EXPECT_EQ(folder.Read("BookmarkTree.xml"), std::string(kSampleTree) + "\n");

    const std::string badPath = folder.File("missing/BookmarkTree.xml");
    try {
        tree.Save(badPath);
        FAIL() << "saving into a missing folder succeeded";
    } catch (const HRException& ex) {
        EXPECT_EQ(ex.Message(), "Unable to save " + badPath);
        EXPECT_EQ(ex.Description(), "0x80070002: No such file or directory.");
    }
}

TEST(TreeDates, FileDates)
{
    TempDataFolder folder;
    BTree tree;
    EXPECT_TRUE(BTree::IsDateEmpty(tree.GetDateFromFile()));
    EXPECT_FALSE(folder.Exists("Error.xml"));

    struct Case { const char* file; const char* expected; bool logged; };
    for (const Case& c : {
             Case { "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"/>", "2005-11-03 08:19:35", false },
             Case { "<BookmarkTree LastUpdate=\"2005-11-03T08:19:35\"/>", "2005-11-03 08:19:35", false },
             Case { "<BookmarkTree LastUpdate=\"\"/>", "empty", false },
             Case { "<BookmarkTree/>", "empty", true },
             Case { "<BookmarkTree", "empty", true },
             Case { "<BookmarkTree LastUpdate=\"soon\"/>", "invalid", true },
         }) {
        std::filesystem::remove(folder.File("Error.xml"));
        folder.Write("BookmarkTree.xml", c.file);
        OleDateTime date = tree.GetDateFromFile();
        std::string got = BTree::IsDateEmpty(date) ? "empty"
                          : date.IsValid()         ? date.Format("%Y-%m-%d %H:%M:%S")
                                                   : "invalid";
        EXPECT_EQ(got, c.expected) << c.file;
        EXPECT_EQ(folder.Exists("Error.xml"), c.logged) << c.file;
    }
}

TEST(TreeDates, TreeDates)
{
    TempDataFolder folder;
    BTree tree;
    tree.ApplyXml("<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"/>");
    EXPECT_EQ(tree.GetDateFromTree().Format("%Y-%m-%d %H:%M:%S"), "2005-11-03 08:19:35");
    tree.ApplyXml("<BookmarkTree LastUpdate=\"\"/>");
    EXPECT_TRUE(BTree::IsDateEmpty(tree.GetDateFromTree()));
    tree.ApplyXml("<BookmarkTree/>");
    EXPECT_EQ(MessageOf([&] { tree.GetDateFromTree(); }), "Unable to get LastUpdate attribute | ");
    tree.ApplyXml("<BookmarkTree LastUpdate=\"2005-11-03T08:19:35\"/>");
    EXPECT_EQ(MessageOf([&] { tree.GetDateFromTree(); }), "Unable to parse date: 2005-11-03T08:19:35 | ");
}

TEST(TreeDates, OnlyAValidEmptyDateIsEmpty)
{
    EXPECT_TRUE(BTree::IsDateEmpty(BTree::GetEmptyDate()));
    EXPECT_EQ(BTree::GetEmptyDate().Format("%Y-%m-%d %H:%M:%S"), "0100-01-01 00:00:00");
    EXPECT_FALSE(BTree::IsDateEmpty(OleDateTime::Invalid()));
    EXPECT_FALSE(BTree::IsDateEmpty(OleDateTime::Null()));
    EXPECT_FALSE(BTree::IsDateEmpty(OleDateTime(2000, 1, 1, 0, 0, 0)));
}
