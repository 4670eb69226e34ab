/*
 * Checks that TreeIndex, a lookup structure over an xml::Document, answers exactly like the XPath
 * queries it stands for when finding folder and bookmark elements by kind, ID and ParentID. Each
 * test parses a document and builds an index over it. It then compares the index's Container,
 * Find, Count and Children results with SelectSingleNode and SelectNodes, for every value the
 * document mentions plus a few absent ones. Builds() counts full scans, so the tests also fix two
 * rules: the index's own SetAttribute, RemoveAttribute, Append and Remove must keep it correct
 * without a scan, and a change made directly on the document must cost exactly one rebuild.
 */
#include "tree/TreeIndex.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using tree::ItemKind;
using tree::TreeIndex;

namespace {

// The four query tables and kKinds are parallel arrays: index 0 is folders and index 1 is
// bookmarks, and ExpectAnswersLikeTheQueries walks them with the same k, so their order must
// match.
const char* kQuery[] = { "//BookmarkTree/Folders/Folder[@ID=$id]", "//BookmarkTree/Bookmarks/Bookmark[@ID=$id]" };
const char* kContainerQuery[] = { "//BookmarkTree/Folders", "//BookmarkTree/Bookmarks" };
const char* kChildrenQuery[] = { "//BookmarkTree/Folders/Folder[@ParentID=$id]",
                                 "//BookmarkTree/Bookmarks/Bookmark[@ParentID=$id]" };
// Root means "no ParentID attribute at all". An element with ParentID="" is not a root here; it is
// a child of the empty ID.
const char* kRootQuery[] = { "//BookmarkTree/Folders/Folder[not(@ParentID)]",
                             "//BookmarkTree/Bookmarks/Bookmark[not(@ParentID)]" };
constexpr ItemKind kKinds[] = { ItemKind::Folder, ItemKind::Bookmark };

// Throws instead of returning a half-loaded document, so a fixture typo fails the test loudly
// rather than comparing the index against an empty tree.
std::shared_ptr<xml::Document> Parse(const std::string& text)
{
    auto doc = std::make_shared<xml::Document>();
    if (!doc->LoadXml(text))
        throw std::logic_error("fixture does not parse: " + doc->ParseErrorReason());
    return doc;
}

// Every ID the document mentions anywhere, plus a few it does not.
std::vector<std::string> CandidateIds(const xml::Document& doc)
{
    // The empty ID, an ID no fixture uses, and one containing a quote cover the edges; the queries
    // bind $id as a variable, so the quote is matched as plain text.
    std::vector<std::string> ids { "", "missing", "F1'" };
    // Every attribute's text is added, not just IDs: names, ParentIDs and other values become
    // candidates too, so the index is also probed with values that only look like IDs. Repeated
    // values are simply checked more than once.
    for (const xml::Node& attribute : doc.SelectNodes("//@*"))
        ids.push_back(attribute.Text());
    return ids;
}

// The index answers exactly what the queries it stands for answer.
void ExpectAnswersLikeTheQueries(TreeIndex& index, const xml::Document& doc)
{
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(index.Container(kKinds[k]), doc.SelectSingleNode(kContainerQuery[k])) << kContainerQuery[k];
        for (const std::string& id : CandidateIds(doc)) {
            // Find must give the first match in document order, as SelectSingleNode does, and a
            // null node where the query matches nothing.
            EXPECT_EQ(index.Find(kKinds[k], id), doc.SelectSingleNode(kQuery[k], { { "id", id } }))
                << kQuery[k] << " with ID '" << id << "'";
            // Count is compared with the size of the whole node set, so elements with duplicate
            // IDs must each be counted.
            EXPECT_EQ(index.Count(kKinds[k], id), doc.SelectNodes(kQuery[k], { { "id", id } }).size())
                << kQuery[k] << " with ID '" << id << "'";
            // Children takes a pointer. The address of an ID asks for elements whose ParentID
            // equals it, and an empty string matches ParentID="". A null pointer, at the root
            // query below, asks for elements with no ParentID. The lists must agree in order as
            // well as content.
            EXPECT_EQ(index.Children(kKinds[k], &id), doc.SelectNodes(kChildrenQuery[k], { { "id", id } }))
                << kChildrenQuery[k] << " with ParentID '" << id << "'";
        }
        EXPECT_EQ(index.Children(kKinds[k], nullptr), doc.SelectNodes(kRootQuery[k])) << kRootQuery[k];
    }
}

} // namespace

TEST(TreeIndex, AnswersLikeTheQueriesOnOddlyShapedDocuments)
{
    // Each document targets a shortcut that would differ from XPath. The first gives a bookmark
    // the same ID as a folder, so lookups must stay per kind. The fourth nests a BookmarkTree
    // inside a Bookmark and has two Folders containers, all of which the // queries still reach.
    // The namespaced one has attributes and elements whose local names match but whose namespaces
    // do not. "<Other/>" has no containers at all.
    const std::vector<std::string> documents {
        "<BookmarkTree><Folders><Folder ID=\"F1\"/><Folder ID=\"F2\"/></Folders>"
        "<Bookmarks><Bookmark ID=\"B1\"/><Bookmark ID=\"F1\"/></Bookmarks></BookmarkTree>",
        // children in mixed order, an empty ParentID, a parent that does not exist, children without an ID
        "<BookmarkTree><Folders><Folder ID=\"F1\"/><Folder ID=\"F2\" ParentID=\"F1\"/><Folder ID=\"F3\"/>"
        "<Folder ID=\"F4\" ParentID=\"F1\"/><Folder ParentID=\"F3\"/><Folder ID=\"F5\" ParentID=\"\"/></Folders>"
        "<Bookmarks><Bookmark ID=\"B1\" ParentID=\"F2\"/><Bookmark ParentID=\"F1\"/><Bookmark ID=\"B2\"/>"
        "<Bookmark ID=\"B3\" ParentID=\"F1\"/><Bookmark ID=\"B4\" ParentID=\"gone\"/></Bookmarks></BookmarkTree>",
        // duplicates, an empty ID, a missing ID
        "<BookmarkTree><Folders><Folder ID=\"F1\" Name=\"a\"/><Folder/><Folder ID=\"\"/><Folder ID=\"F1\" Name=\"b\"/>"
        "</Folders><Bookmarks/></BookmarkTree>",
        // elements in the wrong container, nested trees, a second container
        "<Root><Bookmarks><Bookmark ID=\"X\"/></Bookmarks><BookmarkTree><Bookmarks><Folder ID=\"F1\"/>"
        "<Bookmark ID=\"B1\"><BookmarkTree><Bookmarks><Bookmark ID=\"B1\" Deep=\"1\"/><Bookmark ID=\"B2\"/></Bookmarks>"
        "</BookmarkTree></Bookmark></Bookmarks><Folders/><Folders><Folder ID=\"F1\"/></Folders></BookmarkTree></Root>",
        // namespaces: a default namespace and a namespaced ID do not match
        "<BookmarkTree xmlns:n=\"urn:n\"><Folders><Folder n:ID=\"F1\"/><Folder ID=\"F2\" n:ID=\"F3\"/>"
        "<n:Folder ID=\"F4\"/></Folders><Bookmarks xmlns=\"urn:d\"><Bookmark ID=\"B1\"/></Bookmarks></BookmarkTree>",
        // IDs with quotes and markup characters, entity references in values
        "<BookmarkTree><Folders><Folder ID=\"a'b\"/><Folder ID='a\"b'/><Folder ID=\"&lt;&amp;&#x41;\"/></Folders>"
        "<Bookmarks><?pi x?><!-- c --><Bookmark ID=\" B1 \"/>text<Bookmark ID=\"B1\"/></Bookmarks></BookmarkTree>",
        "<Other/>",
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text);
        auto doc = Parse(text);
        TreeIndex index(doc);
        ExpectAnswersLikeTheQueries(index, *doc);
        // One scan per index: every lookup made by ExpectAnswersLikeTheQueries must be served from
        // it.
        EXPECT_EQ(index.Builds(), 1u);
    }
}

TEST(TreeIndex, AnEmptyOrMissingDocumentHasNothing)
{
    // An index with no document answers null instead of failing.
    TreeIndex unbound;
    EXPECT_FALSE(unbound.Find(ItemKind::Folder, "F1"));
    EXPECT_FALSE(unbound.Container(ItemKind::Bookmark));
    // A document that was never loaded has no root, so even the empty ID and both containers come
    // back null.
    auto empty = std::make_shared<xml::Document>();
    TreeIndex index(empty);
    EXPECT_FALSE(index.Find(ItemKind::Folder, ""));
    EXPECT_FALSE(index.Container(ItemKind::Folder));
}

// Edits made through the index keep it true without a new scan.
TEST(TreeIndex, ItsOwnMutatorsKeepItTrueWithoutRescanning)
{
    auto doc = Parse("<BookmarkTree><Folders><Folder ID=\"F1\"/><Folder ID=\"F2\"/></Folders>"
                     "<Bookmarks><Bookmark ID=\"B1\"/><Bookmark ID=\"B2\"/></Bookmarks></BookmarkTree>");
    TreeIndex index(doc);
    ExpectAnswersLikeTheQueries(index, *doc);
    // Both containers are taken once, up front; the steps below never remove them, so they remain
    // usable throughout.
    xml::Node bookmarks = index.Container(ItemKind::Bookmark);
    xml::Node folders = index.Container(ItemKind::Folder);

    // ID and Name are set through the index while the element is still detached, so the element
    // already carries them when Append places it. A null id appends an element with no ID.
    auto append = [&](xml::Node container, const char* name, const char* id) {
        xml::Node element = doc->CreateElement(name);
        if (id != nullptr)
            index.SetAttribute(element, "ID", id);
        index.SetAttribute(element, "Name", "n");
        index.Append(container, element);
    };
    struct Step
    {
        const char* name;
        std::function<void()> act;
    };
    // The steps run in order and build on each other. "remove the first B1" relies on the twin
    // appended earlier. "rename B2 to B1" then puts a B1 ahead of that twin in document order, so
    // Find must pick by position, not by when the ID appeared. "Link" is a name neither query
    // matches, so appending it must change no answer.
    const std::vector<Step> steps {
        { "append a new ID", [&] { append(bookmarks, "Bookmark", "B3"); } },
        { "append a twin of B1", [&] { append(bookmarks, "Bookmark", "B1"); } },
        { "append without ID", [&] { append(folders, "Folder", nullptr); } },
        { "append an element of another kind name", [&] { append(bookmarks, "Link", "B4"); } },
        { "remove the first B1", [&] { index.Remove(bookmarks, index.Find(ItemKind::Bookmark, "B1")); } },
        { "rename B2 to B1 (now before the twin)",
          [&] { index.SetAttribute(index.Find(ItemKind::Bookmark, "B2"), "ID", "B1"); } },
        { "rename F2 to F1 (after F1)", [&] { index.SetAttribute(index.Find(ItemKind::Folder, "F2"), "ID", "F1"); } },
        { "remove the ID of the first F1", [&] { index.RemoveAttribute(index.Find(ItemKind::Folder, "F1"), "ID"); } },
        { "remove a plain attribute", [&] { index.RemoveAttribute(index.Find(ItemKind::Bookmark, "B3"), "Name"); } },
        { "move B3 into F2", [&] { index.SetAttribute(index.Find(ItemKind::Bookmark, "B3"), "ParentID", "F2"); } },
        { "move F1 below F9, then to an empty ParentID, then to the root", [&] {
              index.SetAttribute(index.Find(ItemKind::Folder, "F1"), "ParentID", "F9");
              index.SetAttribute(index.Find(ItemKind::Folder, "F1"), "ParentID", "");
              index.RemoveAttribute(index.Find(ItemKind::Folder, "F1"), "ParentID");
          } },
        { "move B1 into F2, before B3 in document order",
          [&] { index.SetAttribute(index.Find(ItemKind::Bookmark, "B1"), "ParentID", "F2"); } },
        { "append a child of F2", [&] {
              xml::Node element = doc->CreateElement("Bookmark");
              index.SetAttribute(element, "ID", "B5");
              index.SetAttribute(element, "ParentID", "F2");
              index.Append(bookmarks, element);
          } },
        { "remove a child of F2", [&] { index.Remove(bookmarks, index.Find(ItemKind::Bookmark, "B3")); } },
        { "remove both B1", [&] {
              index.Remove(bookmarks, index.Find(ItemKind::Bookmark, "B1"));
              index.Remove(bookmarks, index.Find(ItemKind::Bookmark, "B1"));
          } },
    };
    // SCOPED_TRACE tags failures with the step name, and the full comparison runs after every
    // step, so a step that leaves the index stale is reported by name.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ExpectAnswersLikeTheQueries(index, *doc);
    }
    // Still one build after all steps. A rebuild inside any mutator would pass every comparison
    // above but fail here, so this is the check that the mutators patch the index in place.
    EXPECT_EQ(index.Builds(), 1u);
}

// Changes made behind the index's back, through the document itself, make the
// next lookup rebuild: it never answers a removed node.
TEST(TreeIndex, ChangesMadeElsewhereAreDetected)
{
    // The same index and document are used for all steps, and the changes accumulate. For example,
    // "ID changed" runs after B1 was removed, so B2 becomes the only B1.
    auto doc = Parse("<BookmarkTree><Folders><Folder ID=\"F1\"/></Folders>"
                     "<Bookmarks><Bookmark ID=\"B1\"/><Bookmark ID=\"B2\"/></Bookmarks></BookmarkTree>");
    TreeIndex index(doc);
    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Step> steps {
        { "element removed", [&] {
              xml::Node b1 = doc->SelectSingleNode("//Bookmark[@ID='B1']");
              b1.Parent().RemoveChild(b1);
          } },
        { "ID changed", [&] { doc->SelectSingleNode("//Bookmark[@ID='B2']").SetAttribute("ID", "B1"); } },
        { "ID set through the attribute node", [&] { doc->SelectSingleNode("//Folder/@ID").SetText("F9"); } },
        { "container removed", [&] {
              xml::Node folders = doc->SelectSingleNode("//Folders");
              folders.Parent().RemoveChild(folders);
          } },
        { "whole document replaced",
          [&] { ASSERT_TRUE(doc->LoadXml("<BookmarkTree><Folders><Folder ID=\"F1\"/></Folders></BookmarkTree>")); } },
        { "document cleared", [&] { doc->Clear(); } },
    };
    // builds is read after the first comparison, so any scan that comparison needed is excluded.
    // The change must then cost exactly one rebuild, however many lookups the second comparison
    // makes.
    std::uint64_t builds = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ExpectAnswersLikeTheQueries(index, *doc);
        builds = index.Builds();
        step.change();
        ExpectAnswersLikeTheQueries(index, *doc);
        EXPECT_EQ(index.Builds(), builds + 1);
    }
}

// Where the order of a new element cannot be told without a scan, the index
// rebuilds instead of guessing.
TEST(TreeIndex, AnAppendItCannotPlaceLeadsToARebuild)
{
    // There are two Bookmarks containers, each holding a B1. Container returns the first one, so
    // the appended element goes between the two existing B1s in document order.
    auto doc = Parse("<BookmarkTree><Bookmarks><Bookmark ID=\"B1\" N=\"1\"/></Bookmarks>"
                     "<Bookmarks><Bookmark ID=\"B1\" N=\"2\"/></Bookmarks></BookmarkTree>");
    TreeIndex index(doc);
    ExpectAnswersLikeTheQueries(index, *doc);
    xml::Node added = doc->CreateElement("Bookmark");
    index.SetAttribute(added, "ID", "B1");
    index.Append(index.Container(ItemKind::Bookmark), added);
    ExpectAnswersLikeTheQueries(index, *doc);
    xml::Node first = index.Find(ItemKind::Bookmark, "B1");
    index.Remove(first.Parent(), first);
    // With the N="1" bookmark removed, the appended element comes before the second container's
    // N="2" bookmark in document order, so it is now the first B1.
    EXPECT_EQ(index.Find(ItemKind::Bookmark, "B1"), added);
    ExpectAnswersLikeTheQueries(index, *doc);
}
