/*
 * Tests how BTree loads, transforms, reports and saves its tree document. Text comes in through
 * ApplyXml, or through LoadFromFile from the data folder's BookmarkTree.xml run through that
 * folder's BookmarkTree.xsl, and goes out through GetXml and Save; the LastUpdate date helpers are
 * tested too. Each test creates a TempDataFolder before the tree, since the tree's file paths and
 * the Error.xml log are looked up in it. Failures are compared as "Message | Description" strings,
 * and most failure cases also check that the previous document survives.
 */
#include "foundation/BBookmark.h"
#include "foundation/BException.h"
#include "foundation/HRException.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using testing_support::TempDataFolder;

namespace {

// One folder and one bookmark, with an attribute BTree has no field for (Extra) and an escaped
// ampersand in Link. GetXml must give back these exact bytes plus a newline.
constexpr const char* kSampleTree =
    "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\">"
    "<Folders><Folder ID=\"F1\" Name=\"News\" UIOrder=\"1\"/></Folders>"
    "<Bookmarks><Bookmark ID=\"B1\" Name=\"Paper\" ParentID=\"F1\" Link=\"http://a/?x=1&amp;y=2\" Extra=\"kept\"/></Bookmarks>"
    "</BookmarkTree>";

// Exceptions of other types propagate and so fail the test.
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
    // An empty tree gives an empty string, not an empty root element.
    EXPECT_EQ(xml, "");
    tree.ApplyXml(kSampleTree);
    tree.GetXml(xml);
    EXPECT_EQ(xml, std::string(kSampleTree) + "\n");
    // $id binds the ID as a value instead of splicing it into the query text.
    EXPECT_EQ(tree.GetDOM()->SelectSingleNode("//Bookmark[@ID=$id]/@Extra", { { "id", "B1" } }).Text(), "kept");
}

TEST(TreeDocument, LoadFromFileRunsTheStylesheetAndKeepsUnknownAttributes)
{
    TempDataFolder folder;
    folder.Write("BookmarkTree.xml", kSampleTree);
    BTree tree;
    // No stylesheet is written here, so the one TempDataFolder already holds is used, and it must
    // keep Extra.
    tree.LoadFromFile(BTree::TreeFilePath());
    std::string xml;
    tree.GetXml(xml);
    EXPECT_EQ(xml, std::string(kSampleTree) + "\n");
}

TEST(TreeDocument, AStylesheetThatRewritesTheTreeIsApplied)
{
    TempDataFolder folder;
    // An identity copy plus an empty template for @Extra; the more specific match wins, so every
    // Extra attribute is dropped.
    folder.Write("BookmarkTree.xsl",
                 "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                 "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy></xsl:template>"
                 "<xsl:template match=\"@Extra\"/></xsl:stylesheet>");
    folder.Write("BookmarkTree.xml", kSampleTree);
    BTree tree;
    tree.LoadFromFile(BTree::TreeFilePath());
    EXPECT_FALSE(tree.GetDOM()->SelectSingleNode("//@Extra"));
}

// The cases run in order against one tree and share the folder's files: each arrange step leaves
// them for the next one. For example, the missing-stylesheet case deletes BookmarkTree.xsl and the
// next case writes a non-XSLT one.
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
        // Only a prefix is compared, so an expectation ending in " | " accepts any parser reason
        // after it.
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name;
        std::string xml;
        tree.GetXml(xml);
        // After every failure the tree must still hold the sample applied before the loop.
        EXPECT_EQ(xml, std::string(kSampleTree) + "\n") << c.name;
    }
    xml::Document log;
    ASSERT_TRUE(log.Load(folder.File("Error.xml")));
    // Each of the seven failures must add exactly one AppException entry whose Location/File is
    // BTree.
    EXPECT_EQ(log.SelectNodes("/Log/AppException[Location/File='BTree']").size(), cases.size());
}

namespace {

// The identity copy is split from the stylesheet opening so cases can append templates that
// override it; its "@*|node()" pattern has the lowest default priority.
constexpr const char* kXslOpen = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
constexpr const char* kCopyTemplate =
    "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy></xsl:template>";

// What loading `treeFile` gave before the tree learned shortcuts: the file
// through the stylesheet in the data folder, the output's text parsed again.
// Empty when that parse fails.
std::optional<std::string> LoadTheLongWay(const TempDataFolder& folder, const std::string& treeFile,
                                          std::string* failure = nullptr)
{
    xml::Document source;
    xml::Document stylesheet;
    EXPECT_TRUE(source.LoadXml(treeFile));
    EXPECT_TRUE(stylesheet.Load(folder.File("BookmarkTree.xsl")));
    // The output is serialized and parsed again, so output that is not one well-formed document
    // (text only, two roots) fails here and hands its reason back through failure.
    auto output = source.Transform(stylesheet);
    xml::Document tree;
    if (!tree.LoadXml(output->Xml())) {
        if (failure != nullptr)
            *failure = tree.ParseErrorReason();
        return std::nullopt;
    }
    return tree.Xml();
}

} // namespace

// The shipped identity stylesheet is recognised and not run; the tree must be
// the same to the byte as when it runs. Its own bytes with a comment added are
// the same stylesheet in another file, which the load does run.
TEST(TreeDocument, IdentityCopyIsExact)
{
    TempDataFolder folder;
    // The folder's shipped stylesheet; it is written back after each tree so the next one starts
    // from it.
    const std::string shipped = folder.Read("BookmarkTree.xsl");
    // The inputs test byte-exact copying: comments and processing instructions outside the root,
    // character references for tab, newline and CR, an encoding declaration with non-ASCII bytes,
    // CDATA including an empty section, xml:space, default and prefixed namespaces, an undeclared
    // prefix, a DTD default attribute and an internal entity.
    const std::vector<std::string> trees {
        kSampleTree,
        "<!-- saved by hand --><?editor keep?>\n<BookmarkTree LastUpdate=\"\">\n  <Folders>\n    <Folder ID=\"F\" Name=\"a\"/>"
        "<!-- note -->\n  </Folders>\n  <Bookmarks><Bookmark ID=\"B\" Name=\"t&#9;&#10;&#13;&lt;&quot;\"/></Bookmarks>\n"
        "</BookmarkTree><!-- after -->\n",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><BookmarkTree N=\"caf\xE9\"><Folders>\xE9t\xE9</Folders></BookmarkTree>",
        "<BookmarkTree><Folders><![CDATA[<x> & ]]><![CDATA[]]></Folders><Bookmarks xml:lang=\"fr\" xml:space=\"preserve\"> </Bookmarks></BookmarkTree>",
        "<BookmarkTree xmlns=\"urn:default\"><Folders/></BookmarkTree>",
        "<BookmarkTree xmlns:a=\"urn:a\" a:x=\"1\"><a:Folders xmlns:b=\"urn:b\"/></BookmarkTree>",
        "<BookmarkTree><p:Folders p:x=\"undeclared\"/></BookmarkTree>",
        "<!DOCTYPE BookmarkTree [<!ATTLIST Folder Kind CDATA \"plain\">]><BookmarkTree><Folders><Folder ID=\"F\"/></Folders></BookmarkTree>",
        "<!DOCTYPE BookmarkTree [<!ENTITY e \"entity text\">]><BookmarkTree Name=\"&e;\">&e;</BookmarkTree>",
    };
    for (const std::string& file : trees) {
        folder.Write("BookmarkTree.xml", file);
        std::string failure;
        const std::optional<std::string> expected = LoadTheLongWay(folder, file, &failure);
        // Each tree is loaded once with the shipped bytes and once with a comment appended, and
        // both results must equal the long way.
        for (const std::string& stylesheet : { shipped, shipped + "<!-- a copy -->\n" }) {
            folder.Write("BookmarkTree.xsl", stylesheet);
            BTree tree;
            // A known starting document, so a failed load can be checked to leave it in place.
            tree.ApplyXml("<BookmarkTree LastUpdate=\"before\"/>");
            const std::string got = MessageOf([&] { tree.LoadFromFile(BTree::TreeFilePath()); });
            std::string xml;
            tree.GetXml(xml);
            if (expected) {
                EXPECT_EQ(got, "no exception") << file;
                EXPECT_EQ(xml, *expected) << file << "\nwith " << stylesheet;
            } else {
                // When the long way cannot parse the output, the load must fail with the same
                // parser reason.
                EXPECT_EQ(got, "Failed to load XML" + BTree::StylesheetPath() + " | " + failure) << file;
                EXPECT_EQ(xml, "<BookmarkTree LastUpdate=\"before\"/>\n") << file;
            }
        }
        folder.Write("BookmarkTree.xsl", shipped);
    }
}

TEST(TreeDocument, AStylesheetThatRenamesOrDropsIsAppliedAndTheTreeIndexFollows)
{
    TempDataFolder folder;
    folder.Write("BookmarkTree.xml", kSampleTree);
    struct Case { const char* what; std::string templates; std::string expected; };
    const Case cases[] {
        { "drops an attribute", "<xsl:template match=\"@Extra\"/>",
          "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders><Folder ID=\"F1\" Name=\"News\" UIOrder=\"1\"/></Folders>"
          "<Bookmarks><Bookmark ID=\"B1\" Name=\"Paper\" ParentID=\"F1\" Link=\"http://a/?x=1&amp;y=2\"/></Bookmarks></BookmarkTree>\n" },
        { "renames an attribute", "<xsl:template match=\"@Extra\"><xsl:attribute name=\"Kept\"><xsl:value-of select=\".\"/></xsl:attribute></xsl:template>",
          "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders><Folder ID=\"F1\" Name=\"News\" UIOrder=\"1\"/></Folders>"
          "<Bookmarks><Bookmark ID=\"B1\" Name=\"Paper\" ParentID=\"F1\" Link=\"http://a/?x=1&amp;y=2\" Kept=\"kept\"/></Bookmarks></BookmarkTree>\n" },
        { "renames a folder's name", "<xsl:template match=\"Folder/@Name\"><xsl:attribute name=\"Name\">Renamed <xsl:value-of select=\".\"/></xsl:attribute></xsl:template>",
          "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders><Folder ID=\"F1\" Name=\"Renamed News\" UIOrder=\"1\"/></Folders>"
          "<Bookmarks><Bookmark ID=\"B1\" Name=\"Paper\" ParentID=\"F1\" Link=\"http://a/?x=1&amp;y=2\" Extra=\"kept\"/></Bookmarks></BookmarkTree>\n" },
        { "writes the tree as unescaped text",
          "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:text disable-output-escaping=\"yes\">&lt;BookmarkTree LastUpdate=\"\"&gt;&lt;Folders/&gt;&lt;Bookmarks&gt;&lt;Bookmark ID=\"B1\"/&gt;&lt;/Bookmarks&gt;&lt;/BookmarkTree&gt;</xsl:text></xsl:template>",
          "<BookmarkTree LastUpdate=\"\"><Folders/><Bookmarks><Bookmark ID=\"B1\"/></Bookmarks></BookmarkTree>\n" },
    };
    for (const Case& c : cases) {
        // The identity copy with the case's overriding templates appended after it.
        folder.Write("BookmarkTree.xsl", std::string(kXslOpen) + kCopyTemplate + c.templates + "</xsl:stylesheet>");
        BTree tree;
        auto dom = tree.GetDOM();
        tree.ApplyXml("<BookmarkTree LastUpdate=\"\"><Folders/><Bookmarks><Bookmark ID=\"B1\" Name=\"old\"/></Bookmarks></BookmarkTree>");
        // The first edit builds the index over the old tree; the load must make it look again.
        auto first = std::make_shared<BBookmark>();
        first->ID("B1");
        // The ID is set before ResetChangeFag and the Name after it, so only the Name counts as an
        // edit.
        first->ResetChangeFag();
        first->Name("edited before");
        tree.Update(first);

        // The load must replace the contents of the document that hosts already hold instead of
        // handing out a new one, which the next check compares by pointer.
        tree.LoadFromFile(BTree::TreeFilePath());
        std::string xml;
        tree.GetXml(xml);
        EXPECT_EQ(xml, c.expected) << c.what;
        EXPECT_EQ(tree.GetDOM(), dom) << "hosts keep the document they were given";

        auto item = std::make_shared<BBookmark>();
        item->ID("B1");
        item->ResetChangeFag();
        item->Name("edited after");
        tree.Update(item);
        // This is read through dom, taken before the load, so the edit must reach the loaded
        // elements and not those of the replaced tree.
        EXPECT_EQ(dom->SelectSingleNode("//Bookmark[@ID='B1']/@Name").Text(), "edited after") << c.what;
    }
}

TEST(TreeDocument, AStylesheetWhoseOutputIsNoDocumentLeavesTheTreeAsItWas)
{
    TempDataFolder folder;
    folder.Write("BookmarkTree.xml", kSampleTree);
    const std::string kept = "<BookmarkTree LastUpdate=\"kept\"/>\n";
    // Each stylesheet yields something that is not one well-formed document: nothing, two root
    // elements, plain text, or text before an element.
    for (const std::string& templates : {
             std::string("<xsl:template match=\"/\"/>"),
             std::string("<xsl:template match=\"/\"><a/><b/></xsl:template>"),
             std::string("<xsl:output method=\"text\"/><xsl:template match=\"/\">just text</xsl:template>"),
             std::string("<xsl:template match=\"/\"><xsl:text>text before </xsl:text><a/></xsl:template>"),
         }) {
        folder.Write("BookmarkTree.xsl", std::string(kXslOpen) + templates + "</xsl:stylesheet>");
        std::string reason;
        // The long way must fail too, and its parser reason is the one LoadFromFile is expected to
        // report.
        ASSERT_FALSE(LoadTheLongWay(folder, kSampleTree, &reason)) << templates;
        BTree tree;
        tree.ApplyXml(kept);
        EXPECT_EQ(MessageOf([&] { tree.LoadFromFile(BTree::TreeFilePath()); }),
                  "Failed to load XML" + BTree::StylesheetPath() + " | " + reason)
            << templates;
        std::string xml;
        tree.GetXml(xml);
        EXPECT_EQ(xml, kept) << templates;
    }
}

TEST(TreeDocument, SaveWritesTheDocumentAndReportsFailures)
{
    TempDataFolder folder;
    BTree tree;
    tree.ApplyXml(kSampleTree);
    // Save writes the same bytes that GetXml returns, trailing newline included.
    tree.Save(BTree::TreeFilePath());
    EXPECT_EQ(folder.Read("BookmarkTree.xml"), std::string(kSampleTree) + "\n");

    // A file cannot be created in a folder that does not exist, so Save must throw HRException
    // with the path in its message.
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
    // With no tree file, GetDateFromFile gives the empty date without writing to Error.xml.
    EXPECT_TRUE(BTree::IsDateEmpty(tree.GetDateFromFile()));
    EXPECT_FALSE(folder.Exists("Error.xml"));

    struct Case { const char* file; const char* expected; bool logged; };
    // A space or a T separator is accepted from the file, and an empty attribute is the empty date
    // without logging. A missing attribute, a truncated file or an unparsable value each log to
    // Error.xml, and the unparsable value gives an invalid date, not the empty one.
    for (const Case& c : {
             Case { "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"/>", "2005-11-03 08:19:35", false },
             Case { "<BookmarkTree LastUpdate=\"2005-11-03T08:19:35\"/>", "2005-11-03 08:19:35", false },
             Case { "<BookmarkTree LastUpdate=\"\"/>", "empty", false },
             Case { "<BookmarkTree/>", "empty", true },
             Case { "<BookmarkTree", "empty", true },
             Case { "<BookmarkTree LastUpdate=\"soon\"/>", "invalid", true },
         }) {
        // Error.xml is removed before each case, so whether it exists afterwards shows whether
        // that case logged.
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
    // GetDateFromTree throws where GetDateFromFile returns: a missing attribute and the T
    // separator are both errors here.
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
    // The empty date is one specific valid date, 0100-01-01 00:00:00.
    EXPECT_TRUE(BTree::IsDateEmpty(BTree::GetEmptyDate()));
    EXPECT_EQ(BTree::GetEmptyDate().Format("%Y-%m-%d %H:%M:%S"), "0100-01-01 00:00:00");
    // Invalid and null dates are unusable but are not empty.
    EXPECT_FALSE(BTree::IsDateEmpty(OleDateTime::Invalid()));
    EXPECT_FALSE(BTree::IsDateEmpty(OleDateTime::Null()));
    EXPECT_FALSE(BTree::IsDateEmpty(OleDateTime(2000, 1, 1, 0, 0, 0)));
}
