/*
 * These tests cover xml::Document and xml::Node. They check parsing from text and from files,
 * serialising, and failed loads keeping the previous content. They also check XPath selection with
 * bound variables, tree edits and the Revision counter, XSLT transforms, and replacing characters
 * that XML cannot hold. The remaining checks cover moving content between documents,
 * ReadsBackAsItself, and reading several attributes at once. Errors come back in two ways: loads
 * return false and set ParseErrorReason, while other failures throw xml::Error.
 */
#include "support/TempDataFolder.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

using testing_support::TempDataFolder;

namespace {

std::unique_ptr<xml::Document> Parse(const std::string& text)
{
    auto doc = std::make_unique<xml::Document>();
    // EXPECT rather than ASSERT records a parse failure but still returns the document, so a test
    // continues and fails at its own checks.
    EXPECT_TRUE(doc->LoadXml(text)) << doc->ParseErrorReason();
    return doc;
}

} // namespace

TEST(Document, SerialisesWhatItParsedWithoutDeclaration)
{
    auto doc = Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a x=\"1\"><b>t &amp; u</b><c/></a>");
    // The output drops the declaration, re-escapes the ampersand and ends with a newline.
    EXPECT_EQ(doc->Xml(), "<a x=\"1\"><b>t &amp; u</b><c/></a>\n");
}

TEST(Document, AnEmptyDocumentHasNoRootAndNoText)
{
    xml::Document doc;
    EXPECT_FALSE(doc.Root());
    // With no root, the text is empty, without even the trailing newline.
    EXPECT_EQ(doc.Xml(), "");
}

TEST(Document, FailedParseKeepsThePreviousContentAndGivesTheReason)
{
    auto doc = Parse("<keep/>");
    struct Case { const char* text; const char* reasonPart; };
    // An unbalanced tag, empty text and non-XML text must each fail, give a reason containing the
    // listed part, and leave <keep/> in place.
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
    // The reason is the system's message for the failed open.
    EXPECT_EQ(doc.ParseErrorReason(), "No such file or directory");
}

TEST(Document, SaveWritesTheFileAndLeavesNoTemporaryBehind)
{
    TempDataFolder folder;
    auto doc = Parse("<a>\xC3\xA9t\xC3\xA9</a>");
    doc->Save(folder.File("out.xml"));
    EXPECT_EQ(folder.Read("out.xml"), "<a>\xC3\xA9t\xC3\xA9</a>\n");
    // No file in the folder may have a name that starts with out.xml followed by a dot, so any
    // temporary file used for the save is gone.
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
        // The error's HResult combines a fixed high part with the errno value ENOENT.
        EXPECT_EQ(static_cast<std::uint32_t>(error.HResult()), 0x80070000u | ENOENT);
    }
}

// Regression: identifiers must never become part of the query text.
TEST(Document, BoundVariablesCannotWidenAQuery)
{
    auto doc = Parse("<r><F ID=\"a\"/><F ID=\"b\"/></r>");
    // The quotes inside the value stay part of the value compared with @ID, so neither value
    // matches any element.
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
    // A missing attribute gives a default Node, which compares equal to xml::Node().
    EXPECT_EQ(doc->SelectSingleNode("/r/@missing"), xml::Node());
}

TEST(Document, AMalformedQueryThrowsTheLayersError)
{
    auto doc = Parse("<r><F ID=\"a\"/></r>");
    EXPECT_THROW(doc->SelectSingleNode("//F[@ID="), xml::Error);
    // An unbound variable fails like a syntax error and throws, instead of matching nothing.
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
    // Values are stored verbatim and escaped only on output, so "&amp;" given as text is written
    // as "&amp;amp;", and quotes in an attribute become &quot;.
    EXPECT_EQ(doc.Xml(), "<r v=\"a&lt;b &amp; &quot;c&quot;\"><t>&amp;amp; &lt;x&gt;</t></r>\n");
    EXPECT_TRUE(root.RemoveAttribute("v"));
    // Removing an attribute returns true only when one was there, so a second remove returns
    // false.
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
        // AppendChild takes the node from the other document. The returned node stays valid after
        // the source document is destroyed at the end of the block.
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
    // ReplaceChild puts a, detached earlier, in place of b and returns b.
    xml::Node old = root.ReplaceChild(a, doc->SelectSingleNode("/r/b"));
    EXPECT_EQ(old.Name(), "b");
    EXPECT_EQ(doc->Xml(), "<r><a/></r>\n");
    // old is no longer a child of root, so removing it again throws.
    EXPECT_THROW(root.RemoveChild(old), xml::Error);
    xml::Node unused = doc->CreateElement("never-appended");
    EXPECT_EQ(unused.Name(), "never-appended");
}

TEST(Document, RevisionGrowsWithEveryChange)
{
    auto doc = Parse("<r/>");
    // Setting an attribute, appending a child and reloading must each raise the revision strictly.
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
    // The stylesheet file is read from the temporary data folder, and its transform must reproduce
    // the input's text exactly.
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
    // The instruction is written on its own line before the root. A second element at document
    // level throws, because a document holds one root.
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
    // Tab, line feed and carriage return survive. Other control characters and malformed or
    // disallowed byte sequences each become one replacement sequence, and well-formed multibyte
    // text passes through. The explicit length 9 covers "nul" plus one byte (4) and "bell" plus
    // one byte (5).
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
    // Both the attribute and the text go through a save and a reload, so the check is that the
    // written file parses.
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

TEST(Document, TakeContentOfMovesTheWholeDocumentAndItsNodes)
{
    auto target = Parse("<old/>");
    auto source = Parse("<!--c--><r><a x=\"1\"/></r>");
    xml::Node a = source->SelectSingleNode("/r/a");
    xml::Node loose = source->CreateElement("loose");
    const auto targetBefore = target->Revision();
    const auto sourceBefore = source->Revision();

    // Everything moves, including the comment before the root. The source is left with no root and
    // empty text, and both revisions rise.
    target->TakeContentOf(*source);
    EXPECT_EQ(target->Xml(), "<!--c-->\n<r><a x=\"1\"/></r>\n");
    EXPECT_EQ(source->Xml(), "");
    EXPECT_FALSE(source->Root());
    EXPECT_LT(targetBefore, target->Revision());
    EXPECT_LT(sourceBefore, source->Revision());
    // Nodes handed out before stay usable and now belong to the new owner.
    EXPECT_EQ(xml::Document::Of(a), target.get());
    a.SetAttribute("x", "2");
    target->Root().AppendChild(loose);
    EXPECT_EQ(target->Xml(), "<!--c-->\n<r><a x=\"2\"/><loose/></r>\n");
    // The emptied document is still a document.
    EXPECT_TRUE(source->LoadXml("<again/>"));
    // Taking a document's content into itself leaves that content as it was.
    target->TakeContentOf(*target);
    EXPECT_EQ(target->Xml(), "<!--c-->\n<r><a x=\"2\"/><loose/></r>\n");
}

TEST(Document, LoadReadsAFileInPiecesAsLoadXmlReadsTheText)
{
    TempDataFolder folder;
    std::string big = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>";
    // 20,000 elements with a declared ISO-8859-1 encoding make a file large enough to be read in
    // several pieces. Its result must match LoadXml on the same bytes.
    for (int i = 0; i < 20000; ++i)
        big += "<e n=\"" + std::to_string(i) + "\">caf\xE9 &amp; t</e>";
    big += "</r>\n";
    folder.Write("big.xml", big);
    xml::Document fromFile;
    ASSERT_TRUE(fromFile.Load(folder.File("big.xml"))) << fromFile.ParseErrorReason();
    auto fromText = Parse(big);
    EXPECT_EQ(fromFile.Xml(), fromText->Xml());
    EXPECT_EQ(fromFile.SelectNodes("/r/e").size(), 20000u);
    // XPath positions start at 1, so e[2] is the second element. Its text is given back decoded as
    // UTF-8 with the entity resolved.
    EXPECT_EQ(fromFile.SelectSingleNode("/r/e[2]").Text(), "caf\xC3\xA9 & t");

    struct Case { const char* name; std::string content; const char* reason; };
    for (const Case& c : { Case { "empty.xml", "", "the document is empty" },
                           Case { "blank.xml", "  \n", "Start tag expected" },
                           Case { "cut.xml", big.substr(0, 100000), "line" } }) {
        folder.Write(c.name, c.content);
        EXPECT_FALSE(fromFile.Load(folder.File(c.name))) << c.name;
        EXPECT_NE(fromFile.ParseErrorReason().find(c.reason), std::string::npos) << fromFile.ParseErrorReason();
        // After each failed load, the 20,000 elements loaded earlier are still there.
        EXPECT_EQ(fromFile.SelectNodes("/r/e").size(), 20000u) << c.name;
    }
    std::filesystem::create_directory(folder.File("folder.xml"));
    EXPECT_FALSE(fromFile.Load(folder.File("folder.xml")));
    EXPECT_EQ(fromFile.ParseErrorReason(), "Is a directory");
}

TEST(Document, ADocumentReadsBackAsItselfOnlyWhenItsTextGivesTheSameNodes)
{
    TempDataFolder folder;
    auto source = Parse("<r a=\"1\"><b>t</b></r>");
    struct Case { const char* what; const char* body; bool readsBack; };
    // Each case wraps its body in a stylesheet. readsBack is true only where the output's text
    // reparses to the same nodes: a single root, no text beside it, no text output method and no
    // disabled escaping.
    const Case cases[] = {
        { "a copy", "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy></xsl:template>", true },
        { "comments and instructions around one root",
          "<xsl:template match=\"/\"><xsl:comment>c</xsl:comment><xsl:processing-instruction name=\"p\">d</xsl:processing-instruction><x><![CDATA[<c>]]></x></xsl:template>", true },
        { "namespaces declared where used",
          "<xsl:template match=\"/\"><p:x xmlns:p=\"urn:p\" p:a=\"1\"><y xmlns=\"urn:d\"/></p:x></xsl:template>", true },
        { "no root", "<xsl:template match=\"/\"/>", false },
        { "two roots", "<xsl:template match=\"/\"><a/><b/></xsl:template>", false },
        { "text beside the root", "<xsl:template match=\"/\"><a/><xsl:text> </xsl:text></xsl:template>", false },
        { "text output", "<xsl:output method=\"text\"/><xsl:template match=\"/\">plain</xsl:template>", false },
        { "unescaped text",
          "<xsl:template match=\"/\"><a><xsl:text disable-output-escaping=\"yes\">&lt;b/&gt;</xsl:text></a></xsl:template>", false },
        { "an empty text", "<xsl:template match=\"/\"><a><xsl:value-of select=\"''\"/></a></xsl:template>", true },
    };
    for (const Case& c : cases) {
        auto stylesheet = Parse(std::string("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">")
                                + c.body + "</xsl:stylesheet>");
        auto output = source->Transform(*stylesheet);
        EXPECT_EQ(output->ReadsBackAsItself(), c.readsBack) << c.what;
        if (!c.readsBack)
            continue;
        // What reads back must be what the text gives, node for node.
        xml::Document again;
        ASSERT_TRUE(again.LoadXml(output->Xml())) << c.what;
        EXPECT_EQ(again.Xml(), output->Xml()) << c.what;
        EXPECT_TRUE(again.ReadsBackAsItself()) << c.what;
    }
    // A document with no root never reads back as itself.
    EXPECT_FALSE(xml::Document().ReadsBackAsItself());
}

TEST(Document, AttributeTextsReadsSeveralAttributesAsAttributeTextDoes)
{
    auto doc = Parse("<r><e ID=\"7\" Name=\"a &amp; b\" Empty=\"\" Link=\"l\"/></r>");
    xml::Node e = doc->SelectSingleNode("/r/e");
    const std::string_view names[] = { "Link", "Missing", "ID", "Empty", "Name" };
    // Every slot starts as "stale". A missing attribute must overwrite its slot with an empty
    // string, just as AttributeText gives.
    std::string values[5] = { "stale", "stale", "stale", "stale", "stale" };
    e.AttributeTexts(names, values);
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(values[i], e.AttributeText(names[i])) << names[i];
    EXPECT_EQ(values[4], "a & b");
    e.SetAttribute("Name", "changed");
    e.AttributeTexts(names, values);
    EXPECT_EQ(values[4], "changed");
    // The root has none of these attributes, so all five slots become empty.
    doc->Root().AttributeTexts(names, values);
    for (const std::string& value : values)
        EXPECT_EQ(value, "");
    std::string tooFew[2];
    // An output array shorter than the names throws.
    EXPECT_THROW(e.AttributeTexts(names, tooFew), xml::Error);

    // Asking ahead for attributes takes any node and changes nothing read.
    const std::string before = doc->Xml();
    // The list mixes a default node, the root, e repeated, and e's first child, so prefetching
    // must accept any node.
    std::vector<xml::Node> odd { xml::Node(), doc->Root(), e, doc->Root().FirstChild(), e, e.FirstChild() };
    for (int i = 0; i < 40; ++i) // more than one group
        odd.push_back(i % 2 == 0 ? e : doc->Root());
    // Counts of 0, 2 and 9 attributes are tried. Prefetching must leave the serialised document
    // unchanged.
    for (std::size_t attributes : { 0u, 2u, 9u })
        xml::Node::PrefetchAttributes(odd, attributes);
    EXPECT_EQ(doc->Xml(), before);
}
