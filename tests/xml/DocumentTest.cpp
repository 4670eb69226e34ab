#include "support/TempDataFolder.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using testing_support::TempDataFolder;

namespace {

std::unique_ptr<xml::Document> Parse(const std::string& text)
{
    auto doc = std::make_unique<xml::Document>();
    EXPECT_TRUE(doc->LoadXml(text)) << doc->ParseErrorReason();
    return doc;
}

} // namespace

TEST(Document, SerialisesWhatItParsedWithoutDeclaration)
{
    auto doc = Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a x=\"1\"><b>t &amp; u</b><c/></a>");
    EXPECT_EQ(doc->Xml(), "<a x=\"1\"><b>t &amp; u</b><c/></a>\n");
}

TEST(Document, AnEmptyDocumentHasNoRootAndNoText)
{
    xml::Document doc;
    EXPECT_FALSE(doc.Root());
    EXPECT_EQ(doc.Xml(), "");
}

TEST(Document, FailedParseKeepsThePreviousContentAndGivesTheReason)
{
    auto doc = Parse("<keep/>");
    struct Case { const char* text; const char* reasonPart; };
    for (const Case& c : { Case { "<a><b></a>", "line 1" }, Case { "", "empty" }, Case { "not xml", "line 1" } }) {
        EXPECT_FALSE(doc->LoadXml(c.text)) << c.text;
        EXPECT_NE(doc->ParseErrorReason().find(c.reasonPart), std::string::npos) << doc->ParseErrorReason();
        EXPECT_EQ(doc->Xml(), "<keep/>\n");
    }
}

TEST(Document, LoadOfAMissingFileGivesTheSystemReason)
{
    TempDataFolder folder;
    xml::Document doc;
    EXPECT_FALSE(doc.Load(folder.File("missing.xml")));
    EXPECT_EQ(doc.ParseErrorReason(), "No such file or directory");
}

TEST(Document, SaveWritesTheFileAndLeavesNoTemporaryBehind)
{
    TempDataFolder folder;
    auto doc = Parse("<a>\xC3\xA9t\xC3\xA9</a>");
    doc->Save(folder.File("out.xml"));
    EXPECT_EQ(folder.Read("out.xml"), "<a>\xC3\xA9t\xC3\xA9</a>\n");
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find("out.xml."), std::string::npos) << entry.path();
}

TEST(Document, SaveIntoAMissingFolderThrowsWithTheErrno)
{
    TempDataFolder folder;
    auto doc = Parse("<a/>");
    try {
        doc->Save(folder.File("no/such/folder/out.xml"));
        FAIL() << "Save into a missing folder succeeded";
    } catch (const xml::Error& error) {
        EXPECT_EQ(static_cast<std::uint32_t>(error.HResult()), 0x80070000u | ENOENT);
    }
}

// Regression: identifiers must never become part of the query text.
TEST(Document, BoundVariablesCannotWidenAQuery)
{
    auto doc = Parse("<r><F ID=\"a\"/><F ID=\"b\"/></r>");
    EXPECT_FALSE(doc->SelectSingleNode("//F[@ID=$id]", { { "id", "x' or '1'='1" } }));
    EXPECT_FALSE(doc->SelectSingleNode("//F[@ID=$id]", { { "id", "x\" or \"1\"=\"1" } }));
    xml::Node b = doc->SelectSingleNode("//F[@ID=$id]", { { "id", "b" } });
    ASSERT_TRUE(b);
    EXPECT_EQ(b.AttributeText("ID"), "b");
}

TEST(Document, SelectionsComeInDocumentOrder)
{
    auto doc = Parse("<r><F n=\"1\"/><G/><F n=\"2\"/></r>");
    auto found = doc->SelectNodes("//F");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].AttributeText("n"), "1");
    EXPECT_EQ(found[1].AttributeText("n"), "2");
    EXPECT_EQ(doc->SelectSingleNode("/r/@missing"), xml::Node());
}

TEST(Document, AMalformedQueryThrowsTheLayersError)
{
    auto doc = Parse("<r><F ID=\"a\"/></r>");
    EXPECT_THROW(doc->SelectSingleNode("//F[@ID="), xml::Error);
    EXPECT_THROW(doc->SelectSingleNode("//F[@ID=$unbound]"), xml::Error);
}

TEST(Document, TextAndAttributesAreStoredVerbatimAndEscapedOnOutput)
{
    xml::Document doc;
    xml::Node root = doc.AppendChild(doc.CreateElement("r"));
    root.SetAttribute("v", "a<b & \"c\"");
    xml::Node child = root.AppendChild(doc.CreateElement("t"));
    child.SetText("&amp; <x>");
    EXPECT_EQ(root.AttributeText("v"), "a<b & \"c\"");
    EXPECT_EQ(child.Text(), "&amp; <x>");
    EXPECT_EQ(doc.Xml(), "<r v=\"a&lt;b &amp; &quot;c&quot;\"><t>&amp;amp; &lt;x&gt;</t></r>\n");
    EXPECT_TRUE(root.RemoveAttribute("v"));
    EXPECT_FALSE(root.RemoveAttribute("v"));
    EXPECT_FALSE(root.Attribute("v").has_value());
}

TEST(Document, ANodeMovedToAnotherDocumentOutlivesItsFirstDocument)
{
    xml::Document target;
    xml::Node holder = target.AppendChild(target.CreateElement("holder"));
    xml::Node moved;
    {
        auto source = Parse("<inner a=\"1\"><deep>text</deep></inner>");
        moved = holder.AppendChild(source->Root());
    }
    EXPECT_EQ(moved.SelectSingleNode("deep").Text(), "text");
    EXPECT_EQ(target.Xml(), "<holder><inner a=\"1\"><deep>text</deep></inner></holder>\n");
}

TEST(Document, RemovedAndReplacedNodesStayUsable)
{
    auto doc = Parse("<r><a/><b/></r>");
    xml::Node root = doc->Root();
    xml::Node a = root.RemoveChild(doc->SelectSingleNode("/r/a"));
    EXPECT_EQ(doc->Xml(), "<r><b/></r>\n");
    xml::Node old = root.ReplaceChild(a, doc->SelectSingleNode("/r/b"));
    EXPECT_EQ(old.Name(), "b");
    EXPECT_EQ(doc->Xml(), "<r><a/></r>\n");
    EXPECT_THROW(root.RemoveChild(old), xml::Error);
    xml::Node unused = doc->CreateElement("never-appended");
    EXPECT_EQ(unused.Name(), "never-appended");
}

TEST(Document, RevisionGrowsWithEveryChange)
{
    auto doc = Parse("<r/>");
    auto before = doc->Revision();
    doc->Root().SetAttribute("a", "1");
    auto afterAttribute = doc->Revision();
    doc->Root().AppendChild(doc->CreateElement("c"));
    auto afterAppend = doc->Revision();
    doc->LoadXml("<other/>");
    EXPECT_LT(before, afterAttribute);
    EXPECT_LT(afterAttribute, afterAppend);
    EXPECT_LT(afterAppend, doc->Revision());
}

TEST(Document, IdentityTransformCopiesTheDocument)
{
    TempDataFolder folder;
    xml::Document stylesheet;
    ASSERT_TRUE(stylesheet.Load(folder.File("BookmarkTree.xsl")));
    auto doc = Parse("<BookmarkTree LastUpdate=\"x\"><Folders/><Bookmarks><Bookmark ID=\"1\"/></Bookmarks></BookmarkTree>");
    auto output = doc->Transform(stylesheet);
    EXPECT_EQ(output->Xml(), doc->Xml());
}

TEST(Document, AStylesheetThatDoesNotCompileThrows)
{
    auto notXsl = Parse("<not-a-stylesheet/>");
    auto doc = Parse("<a/>");
    EXPECT_THROW(doc->Transform(*notXsl), xml::Error);
}

TEST(Document, CreateElementRejectsNamesThatAreNotXmlNames)
{
    xml::Document doc;
    EXPECT_THROW(doc.CreateElement(""), xml::Error);
    EXPECT_THROW(doc.CreateElement("a b"), xml::Error);
    EXPECT_THROW(doc.CreateElement("<x>"), xml::Error);
}

TEST(Document, ProcessingInstructionsAreWrittenBeforeTheRoot)
{
    xml::Document doc;
    doc.AppendChild(doc.CreateProcessingInstruction("note", "kept"));
    doc.AppendChild(doc.CreateElement("r"));
    EXPECT_EQ(doc.Xml(), "<?note kept?>\n<r/>\n");
    EXPECT_THROW(doc.AppendChild(doc.CreateElement("second")), xml::Error);
}

// Regression: a control character in a value made the saved file unreadable.
TEST(Document, CharactersXmlCannotCarryAreReplacedSoTheFileStillLoads)
{
    TempDataFolder folder;
    xml::Document doc;
    xml::Node root = doc.AppendChild(doc.CreateElement("r"));
    struct Case { std::string in; std::string out; };
    const std::vector<Case> cases {
        { "plain", "plain" },
        { "tab\tline\ncr\r", "tab\tline\ncr\r" },
        { std::string("nul\x01" "bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD" },
        { "\xEF\xBF\xBF", "\xEF\xBF\xBD" },
        { "Z\xC3\xBCrich \xF0\x9F\x94\x96", "Z\xC3\xBCrich \xF0\x9F\x94\x96" },
        { "bad \xC3 utf8 \xED\xA0\x80", "bad \xEF\xBF\xBD utf8 \xEF\xBF\xBD" },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        xml::Node child = root.AppendChild(doc.CreateElement("c"));
        child.SetAttribute("v", cases[i].in);
        child.SetText(cases[i].in);
    }
    doc.Save(folder.File("chars.xml"));
    xml::Document reloaded;
    ASSERT_TRUE(reloaded.Load(folder.File("chars.xml"))) << reloaded.ParseErrorReason();
    auto children = reloaded.SelectNodes("/r/c");
    ASSERT_EQ(children.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(children[i].AttributeText("v"), cases[i].out) << i;
        EXPECT_EQ(children[i].Text(), cases[i].out) << i;
    }
}
