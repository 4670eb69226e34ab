/*
 * Tests BTree's Insert, Update and Delete of bookmark and folder items on a tree loaded from the
 * kTree fixture. After each edit the tests check three things: the tree document's text, the
 * receipt document that records actions for the service, and which items the tree keeps alive as
 * control items. Most expected trees are written as TreeWith(from, to) substitutions in the
 * fixture's text, and failures as the "BException: message | description" text from FailureOf.
 * Each test builds its own folder and tree, so no receipt carries over between tests.
 */
#include "TreeEditSupport.h"

#include <gtest/gtest.h>

#include <vector>

using testing_support::TempDataFolder;
using namespace tree_test;

namespace {

// kTree as GetXml returns it, with the trailing newline.
const std::string kTreeText = std::string(kTree) + "\n";
// The fixture's two bookmark elements as they appear in its text: B1 under F1 and B2 at the root.
const std::string kB1 = "<Bookmark ID=\"B1\" Name=\"Paper\" ParentID=\"F1\" UIOrder=\"1\" Link=\"http://paper/\" Description=\"daily\"/>";
const std::string kB2 = "<Bookmark ID=\"B2\" Name=\"Mail\" UIOrder=\"2\" Link=\"http://mail/\"/>";

} // namespace

TEST(TreeEdits, InsertAppendsThePendingAttributesAndTheTreeKeepsTheItem)
{
    TempDataFolder folder;
    std::weak_ptr<BItem> kept;
    {
        BTree tree;
        LoadTree(folder, tree);
        auto item = std::make_shared<BBookmark>();
        item->Name("Seven");
        item->ParentID("F2");
        item->UIOrder(3);
        item->Link("http://seven/?a=1&b=<2>");
        item->Description("seventh");
        item->ID("B7");
        // The setters ran in the order Name, ParentID, UIOrder, Link, Description, ID, but the
        // expected element has its attributes in alphabetical order and escapes &, < and > in
        // Link.
        tree.Insert(item);

        EXPECT_EQ(TreeXml(tree),
                  TreeWith("</Bookmarks>", "<Bookmark Description=\"seventh\" ID=\"B7\" Link=\"http://seven/?a=1&amp;b=&lt;2&gt;\""
                                           " Name=\"Seven\" ParentID=\"F2\" UIOrder=\"3\"/></Bookmarks>")
                      + "\n");
        // An item inserted with no action set comes back marked Insert, with no pending changes,
        // and kept by the tree.
        EXPECT_EQ(item->Action(), BAction::Insert);
        EXPECT_FALSE(item->IsChanged());
        EXPECT_TRUE(tree.IsControlItem(*item));
        EXPECT_EQ(tree.ControlItemCount(), 1u);
        kept = item;
        item.reset();
        // With the caller's reference dropped, only the tree keeps the item alive.
        EXPECT_FALSE(kept.expired()) << "the tree owns an appended item";
        // Insert does not write the receipt to disk.
        EXPECT_FALSE(folder.Exists("ReceiptTree.xml"));
    }
    EXPECT_TRUE(kept.expired()) << "destroying the tree releases its items";
}

TEST(TreeEdits, InsertOfAFolderGoesUnderFolders)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    auto item = std::make_shared<BFolder>();
    item->Action(BAction::Insert);
    item->Name("Games");
    item->ParentID("F1");
    item->ID("F3");
    tree.Insert(item);
    // A folder is appended under Folders, with its attributes in alphabetical order.
    EXPECT_EQ(TreeXml(tree), TreeWith("</Folders>", "<Folder ID=\"F3\" Name=\"Games\" ParentID=\"F1\"/></Folders>") + "\n");
}

TEST(TreeEdits, InsertOfAnEqualStoredItemChangesNothingAndTheCallerKeepsIt)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    auto item = std::make_shared<BBookmark>();
    item->ID("B2");
    item->Name("Mail");
    item->UIOrder(2);
    item->Link("http://mail/");
    // The item equals stored B2 field for field, so the document is unchanged and the tree does
    // not keep it; the caller's pointer is its last reference.
    tree.Insert(item);
    EXPECT_EQ(TreeXml(tree), kTreeText);
    EXPECT_FALSE(tree.IsControlItem(*item));
    std::weak_ptr<BItem> weak = item;
    item.reset();
    EXPECT_TRUE(weak.expired());
    // The receipt still records the insert.
    EXPECT_EQ(ReceiptXml(tree),
              "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Insert\" ID=\"B2\" Link=\"http://mail/\" Name=\"Mail\" "
              "UIOrder=\"2\"/></Bookmarks></BookmarkTree>\n");
}

// A different item under a stored ID is appended as a second element; lookups
// answer the first in document order, so deletes take them one after another.
TEST(TreeEdits, ADuplicateIdIsAppendedAndDeletesTakeTheFirstElementFirst)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    tree.Insert(NewBookmark("B1", "Twin"));
    const std::string twin = "<Bookmark ID=\"B1\" Name=\"Twin\"/>";
    // The twin goes after both stored bookmarks, at the end of Bookmarks.
    EXPECT_EQ(TreeXml(tree), TreeWith(kB1 + kB2, kB1 + kB2 + twin) + "\n");

    // StoredBookmark reads the first B1, and Delete removes the first B1 element.
    tree.Delete(StoredBookmark(tree, "B1"));
    EXPECT_EQ(TreeXml(tree), TreeWith(kB1 + kB2, kB2 + twin) + "\n");
    // The service holds the first B1, so its delete is sent.
    EXPECT_EQ(ReceiptXml(tree), "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Delete\" ID=\"B1\" Name=\"Twin\"/>"
                                "</Bookmarks></BookmarkTree>\n");

    // The twin is now the first and only B1.
    auto second = StoredBookmark(tree, "B1");
    EXPECT_EQ(second->Name(), "Twin");
    tree.Delete(second);
    EXPECT_EQ(TreeXml(tree), TreeWith(kB1, "") + "\n");
    // With no B1 left, Delete throws, and the message names the query it tried.
    EXPECT_EQ(FailureOf([&] { tree.Delete(NewBookmark("B1", "any")); }),
              "BException: Unable to select node '//BookmarkTree/Bookmarks/Bookmark[@ID='B1']' | ");
}

// A local insert that was never sent, with a twin of the same ID: deleting
// one leaves the other, which still needs its insert.
TEST(TreeEdits, DeletingOneOfTwoUnsentTwinsKeepsTheInsert)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    tree.Insert(NewBookmark("B7", "One"));
    tree.Insert(NewBookmark("B7", "Two"));
    tree.Delete(StoredBookmark(tree, "B7"));
    EXPECT_EQ(TreeXml(tree), TreeWith("</Bookmarks>", "<Bookmark ID=\"B7\" Name=\"Two\"/></Bookmarks>") + "\n");
    // Deleting the first unsent B7 removes its element, but the receipt keeps an Insert, now
    // carrying the remaining twin's Name.
    EXPECT_EQ(ReceiptXml(tree), "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Insert\" ID=\"B7\" Name=\"Two\"/>"
                                "</Bookmarks></BookmarkTree>\n");
    // Deleting the last twin cancels the insert, so the receipt ends with no bookmark.
    tree.Delete(StoredBookmark(tree, "B7"));
    EXPECT_EQ(TreeXml(tree), kTreeText);
    EXPECT_EQ(ReceiptXml(tree), "<BookmarkTree><Folders/><Bookmarks/></BookmarkTree>\n");
}

TEST(TreeEdits, UpdateWritesOnlyWhatChanged)
{
    struct Case
    {
        const char* name;
        std::function<void(BBookmark&)> edit;
        std::string tree;
        std::string receipt;
    };
    // Calling a setter counts as a change even when the final value equals the stored one, so the
    // second case leaves the tree as it was but still sends Name. Extra attributes go after the
    // element's existing ones in the tree, while the receipt lists Action and ID first and then
    // the rest by name. A move to the root removes ParentID from the tree but sends it empty in
    // the receipt.
    const std::vector<Case> cases {
        { "no writer called", [](BBookmark&) {}, kTreeText, "(none)" },
        { "a field set to a new value and back", [](BBookmark& b) { b.Name("Journal"); b.Name("Paper"); }, kTreeText,
          "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Update\" ID=\"B1\" Name=\"Paper\"/></Bookmarks></BookmarkTree>\n" },
        { "only an attribute without a field", [](BBookmark& b) { b.SetAttribute("Color", "red"); }, kTreeText,
          "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Update\" ID=\"B1\" Color=\"red\"/></Bookmarks></BookmarkTree>\n" },
        { "a field and an extra attribute",
          [](BBookmark& b) { b.Link("http://journal/"); b.SetAttribute("Color", "red"); },
          TreeWith("Link=\"http://paper/\" Description=\"daily\"", "Link=\"http://journal/\" Description=\"daily\" Color=\"red\"") + "\n",
          "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Update\" ID=\"B1\" Color=\"red\" Link=\"http://journal/\"/>"
          "</Bookmarks></BookmarkTree>\n" },
        { "a move to another folder", [](BBookmark& b) { b.ParentID("F2"); },
          TreeWith("ParentID=\"F1\" UIOrder=\"1\" Link", "ParentID=\"F2\" UIOrder=\"1\" Link") + "\n",
          "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Update\" ID=\"B1\" ParentID=\"F2\"/></Bookmarks></BookmarkTree>\n" },
        { "a move to the root", [](BBookmark& b) { b.ParentID(""); },
          TreeWith(" ParentID=\"F1\" UIOrder=\"1\" Link", " UIOrder=\"1\" Link") + "\n",
          "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Update\" ID=\"B1\" ParentID=\"\"/></Bookmarks></BookmarkTree>\n" },
    };
    // Each case gets its own folder and tree, and SCOPED_TRACE labels any failure with the case
    // name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        BTree tree;
        LoadTree(folder, tree);
        auto item = StoredBookmark(tree, "B1");
        c.edit(*item);
        tree.Update(item);
        EXPECT_EQ(TreeXml(tree), c.tree);
        EXPECT_EQ(ReceiptXml(tree), c.receipt);
        // After an Update the item has no pending changes and, unlike an inserted one, is not kept
        // by the tree.
        EXPECT_FALSE(item->IsChanged());
        EXPECT_FALSE(tree.IsControlItem(*item));
    }
}

TEST(TreeEdits, AMoveToTheRootShowsTheItemAmongTheRootItems)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    auto item = StoredBookmark(tree, "B1");
    item->ParentID("");
    tree.Update(item);
    std::vector<std::string> root;
    // A move to the root removes ParentID instead of writing it empty, so B1 matches this query
    // alongside B2, in document order.
    for (const xml::Node& node : tree.GetDOM()->SelectNodes("//BookmarkTree/Bookmarks/Bookmark[not(@ParentID)]"))
        root.push_back(node.AttributeText("ID"));
    EXPECT_EQ(root, (std::vector<std::string> { "B1", "B2" }));
}

TEST(TreeEdits, InsertWithoutAnIdAppendsAnElementWithoutId)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    auto item = std::make_shared<BBookmark>();
    item->Name("Nameless");
    tree.Insert(item);
    // Without an ID the element is still appended, carrying only Name.
    EXPECT_EQ(TreeXml(tree), TreeWith("</Bookmarks>", "<Bookmark Name=\"Nameless\"/></Bookmarks>") + "\n");
}

TEST(TreeEdits, DeleteOfAFolderLeavesItsChildren)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    tree.Delete(StoredFolder(tree, "F1"));
    // Only F1's own element goes; F2 and B1, which name F1 as their parent, stay. The receipt's
    // delete carries only the ID.
    EXPECT_EQ(TreeXml(tree), TreeWith("<Folder ID=\"F1\" Name=\"News\" UIOrder=\"1\"/>", "") + "\n");
    EXPECT_EQ(ReceiptXml(tree), "<BookmarkTree><Folders><Folder Action=\"Delete\" ID=\"F1\"/></Folders><Bookmarks/></BookmarkTree>\n");
}

TEST(TreeEdits, ASecondDeleteWithTheSameItemDoesNothing)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    auto item = StoredBookmark(tree, "B2");
    tree.Delete(item);
    const std::string treeAfter = TreeXml(tree);
    const std::string receiptAfter = ReceiptXml(tree);
    // A second delete of the same item must leave both the tree and the receipt as they were.
    tree.Delete(item);
    EXPECT_EQ(TreeXml(tree), treeAfter);
    EXPECT_EQ(ReceiptXml(tree), receiptAfter);
}

TEST(TreeEdits, FailuresOfTheTreeStepsCarryTheirMessages)
{
    struct Case
    {
        const char* name;
        std::string treeXml;
        std::function<std::shared_ptr<BItem>(BTree&)> item;
        std::function<void(BTree&, const std::shared_ptr<BItem>&)> edit;
        std::string expected;
    };
    auto update = [](BTree& tree, const std::shared_ptr<BItem>& item) { tree.Update(item); };
    auto insert = [](BTree& tree, const std::shared_ptr<BItem>& item) { tree.Insert(item); };
    auto remove = [](BTree& tree, const std::shared_ptr<BItem>& item) { tree.Delete(item); };
    // Each failure must leave the tree text and the item's pending changes as they were and must
    // not keep the item. The receipt step runs before the tree step and has already written
    // something.
    const std::vector<Case> cases {
        { "update of an ID that is not stored", kTree, [](BTree&) { return NewBookmark("B9", "Nine"); }, update,
          "BException: Unable to select element '//BookmarkTree/Bookmarks/Bookmark[@ID='B9']' | " },
        { "delete of an ID that is not stored", kTree, [](BTree&) { return NewBookmark("F9", "Nine"); }, remove,
          "BException: Unable to select node '//BookmarkTree/Bookmarks/Bookmark[@ID='F9']' | " },
        { "insert into a tree without Bookmarks", TreeWith("<Bookmarks>" + kB1 + kB2 + "</Bookmarks>", ""),
          [](BTree&) { return NewBookmark("B9", "Nine"); }, insert,
          "BException: Unable to select node '//BookmarkTree/Bookmarks' | " },
        { "insert into an empty tree document", "",
          [](BTree&) { return NewBookmark("B9", "Nine"); }, insert,
          "BException: Unable to select node '//BookmarkTree/Bookmarks' | " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        BTree tree;
        // The empty-document case skips LoadTree, so the tree has no document at all.
        if (!c.treeXml.empty())
            LoadTree(folder, tree, c.treeXml);
        const std::string before = TreeXml(tree);
        auto item = c.item(tree);
        EXPECT_EQ(FailureOf([&] { c.edit(tree, item); }), c.expected);
        EXPECT_EQ(TreeXml(tree), before);
        EXPECT_TRUE(item->IsChanged()) << "the item keeps its pending changes";
        EXPECT_FALSE(tree.IsControlItem(*item));
        EXPECT_NE(ReceiptXml(tree), "(none)") << "the receipt step ran first";
    }
}

// A failed Delete gives the item up: the tree no longer keeps it, and the
// caller's reference is the last one.
TEST(TreeEdits, AFailedDeleteReleasesTheItemTheTreeKept)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    auto item = NewBookmark("B7", "Seven");
    tree.Insert(item);
    ASSERT_TRUE(tree.IsControlItem(*item));
    // The host replaces the document; the item's element is gone.
    tree.ApplyXml(kTree);
    EXPECT_EQ(FailureOf([&] { tree.Delete(item); }),
              "BException: Unable to select node '//BookmarkTree/Bookmarks/Bookmark[@ID='B7']' | ");
    // The failed Delete also drops the tree's reference, so the control list is empty.
    EXPECT_FALSE(tree.IsControlItem(*item));
    EXPECT_EQ(tree.ControlItemCount(), 0u);
    std::weak_ptr<BItem> weak = item;
    item.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(TreeEdits, ItemsAddedForViewsStayUntilTheTreeEnds)
{
    TempDataFolder folder;
    std::weak_ptr<BItem> weak;
    {
        BTree tree;
        LoadTree(folder, tree);
        auto item = StoredFolder(tree, "F1");
        weak = item;
        // Adding the same item twice keeps one entry, and the tree's reference outlives the
        // caller's until the tree is destroyed.
        tree.AddControlItem(item);
        tree.AddControlItem(item);
        EXPECT_EQ(tree.ControlItemCount(), 1u);
        item.reset();
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

// Regression: identifiers were spliced into XPath queries, so an ID written as
// a query fragment broke the query or reached other elements.
TEST(TreeEdits, AnIdThatLooksLikeAQueryReachesOnlyItsOwnElement)
{
    // Each ID mixes quotes with XPath syntax. The last one holds both kinds of quote, which no
    // XPath 1.0 string literal can contain, so it can be matched only as a bound value.
    const std::vector<std::string> ids { "x' or '1'='1", "x\" or \"1\"=\"1", "a']|//Bookmark[@ID='B1", "'\"" };
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        TempDataFolder folder;
        BTree tree;
        LoadTree(folder, tree);

        // Nothing is stored under the ID: update and delete find nothing.
        auto ghost = NewBookmark(id, "Ghost");
        EXPECT_EQ(FailureOf([&] { tree.Update(ghost); }),
                  "BException: Unable to select element '//BookmarkTree/Bookmarks/Bookmark[@ID='" + id + "']' | ");
        EXPECT_EQ(FailureOf([&] { tree.Delete(NewBookmark(id, "Doomed")); }),
                  "BException: Unable to select node '//BookmarkTree/Bookmarks/Bookmark[@ID='" + id + "']' | ");
        EXPECT_EQ(TreeXml(tree), kTreeText);

        // Stored under that ID, it is the only element the edits reach.
        tree.Insert(NewBookmark(id, "Odd"));
        auto edit = std::make_shared<BBookmark>(
            tree.GetDOM()->SelectSingleNode("//BookmarkTree/Bookmarks/Bookmark[@ID=$id]", { { "id", id } }));
        ASSERT_EQ(edit->Name(), "Odd");
        edit->Link("http://odd/");
        tree.Update(edit);
        auto dom = tree.GetDOM();
        EXPECT_EQ(dom->SelectSingleNode("//Bookmark[@ID=$id]/@Link", { { "id", id } }).Text(), "http://odd/");
        // Exactly one element has the new link, so Update reached only the element with the odd
        // ID.
        EXPECT_EQ(dom->SelectNodes("//Bookmark[@Link='http://odd/']").size(), 1u);
        tree.Delete(edit);
        EXPECT_EQ(TreeXml(tree), kTreeText);
        // Neither B1 nor B2 appears in the receipt, since no edit touched them.
        EXPECT_TRUE(tree.GetReceiptDOM()->SelectNodes("//Bookmark[@ID='B1' or @ID='B2']").empty()) << ReceiptXml(tree);
    }
}

// The host may change the tree document it got from GetDOM, or replace it as
// a whole; edits see the document as it is then, never a removed element.
TEST(TreeEdits, EditsFollowChangesMadeOutsideTheEdits)
{
    struct Case
    {
        const char* name;
        std::function<void(BTree&, const TempDataFolder&)> change;
        std::function<void(BTree&)> edit;
        std::string expected;  // tree afterwards, or the failure
    };
    // The first B1 in document order gets the name "Journal".
    auto renameB1 = [](BTree& tree) {
        auto item = std::make_shared<BBookmark>();
        item->ID("B1");
        item->ResetChangeFag();
        item->Name("Journal");
        tree.Update(item);
    };
    const std::vector<Case> cases {
        { "the element removed through GetDOM",
          [](BTree& tree, const TempDataFolder&) {
              auto dom = tree.GetDOM();
              xml::Node b1 = dom->SelectSingleNode("//Bookmark[@ID='B1']");
              b1.Parent().RemoveChild(b1);
          },
          renameB1, "BException: Unable to select element '//BookmarkTree/Bookmarks/Bookmark[@ID='B1']' | " },
        { "the element's ID changed through GetDOM",
          [](BTree& tree, const TempDataFolder&) {
              // B2 takes the ID B1 and the real B1 becomes B0, so the rename must land on the
              // former B2.
              tree.GetDOM()->SelectSingleNode("//Bookmark[@ID='B2']").SetAttribute("ID", "B1");
              tree.GetDOM()->SelectSingleNode("//Bookmark[@Name='Paper']").SetAttribute("ID", "B0");
          },
          renameB1, TreeWith(kB1 + kB2, "<Bookmark ID=\"B0\"" + kB1.substr(std::string("<Bookmark ID=\"B1\"").size())
                                         + "<Bookmark ID=\"B1\" Name=\"Journal\" UIOrder=\"2\" Link=\"http://mail/\"/>") + "\n" },
        { "an element added through GetDOM before the first",
          [](BTree& tree, const TempDataFolder&) {
              auto dom = tree.GetDOM();
              xml::Node bookmarks = dom->SelectSingleNode("//Bookmarks");
              xml::Node first = bookmarks.ChildElements().front();
              xml::Node added = dom->CreateElement("Bookmark");
              added.SetAttribute("ID", "B1");
              added.SetAttribute("Name", "Front");
              // The new Front element replaces the first bookmark, which is then appended at the
              // end, so the order becomes Front, B2, B1 and the rename hits Front.
              bookmarks.ReplaceChild(added, first);
              bookmarks.AppendChild(first);
          },
          renameB1, TreeWith(kB1 + kB2, "<Bookmark ID=\"B1\" Name=\"Journal\"/>" + kB2 + kB1) + "\n" },
        { "the document replaced by ApplyXml",
          [](BTree& tree, const TempDataFolder&) { tree.ApplyXml(TreeWith("Name=\"Paper\"", "Name=\"Replaced\"")); },
          renameB1, TreeWith("Name=\"Paper\"", "Name=\"Journal\"") + "\n" },
        { "the document replaced by LoadFromFile",
          [](BTree& tree, const TempDataFolder& folder) {
              // Reloading from a file without B1 leaves nothing for the rename to find.
              LoadTree(folder, tree, TreeWith(kB1, ""));
          },
          renameB1, "BException: Unable to select element '//BookmarkTree/Bookmarks/Bookmark[@ID='B1']' | " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        BTree tree;
        LoadTree(folder, tree);
        renameB1(tree);  // builds the lookup over the loaded document
        // ApplyXml restores the fixture's text, undoing the Journal rename, before the case's own
        // change.
        tree.ApplyXml(kTree);
        c.change(tree, folder);
        std::string got = FailureOf([&] { c.edit(tree); });
        // A successful edit is compared by the tree text that results, a failure by its message.
        EXPECT_EQ(got == "no exception" ? TreeXml(tree) : got, c.expected);
    }
}

// Regression: names and values that a reader cannot take back were written
// into the tree and the receipt: a prefixed name or xmlns made the service
// drop the attribute or refuse the receipt, and a value over the parser's
// limit made the saved tree unloadable.
TEST(TreeEdits, WhatNoReaderCouldTakeBackIsRefusedBeforeAnythingMerges)
{
    struct Case { std::string name; std::string value; std::string reason; };
    // Two cases refuse an attribute name and two refuse an item size; each refusal must come
    // before either the tree or the receipt changes.
    const std::vector<Case> cases {
        { "x:note", "a", "attribute names with a prefix or xmlns are not item attributes" },
        { "xmlns", "urn:x", "attribute names with a prefix or xmlns are not item attributes" },
        { "Note", std::string(9000000, 'v'), "the item would take more than a reader takes (9000000 bytes)" },
        { "Note", std::string(1500000, '&'), "the item would take more than a reader takes (9000000 bytes)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        BTree tree;
        LoadTree(folder, tree);
        const std::string before = TreeXml(tree);
        auto item = StoredBookmark(tree, "B1");
        item->SetAttribute(c.name, c.value);
        EXPECT_EQ(FailureOf([&] { tree.Update(item); }), "BException: Unable to set attribute " + c.name + " | " + c.reason);
        EXPECT_EQ(TreeXml(tree), before);
        // The receipt shows "(none)" because the refusal came before the receipt step.
        EXPECT_EQ(ReceiptXml(tree), "(none)");
    }
}

// The largest value accepted still loads back from the saved file.
TEST(TreeEdits, TheLargestAcceptedValueLoadsBack)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    auto item = StoredBookmark(tree, "B1");
    // 8000000 + 100000 + 6 = 8100006 characters. Escaping the ampersands and the special
    // characters makes the saved text longer than the raw value, yet the value must still load
    // back in full.
    item->Description(std::string(8000000, 'd') + std::string(100000, '&') + "<>\"\n\t\r");
    tree.Update(item);
    // Saving the document over BookmarkTree.xml makes the next load read the edited text.
    tree.GetDOM()->Save(folder.File("BookmarkTree.xml"));
    BTree again;
    again.LoadFromFile(BTree::TreeFilePath());
    EXPECT_EQ(StoredBookmark(again, "B1")->Description().size(), 8100006u);
}

// The children lookup that menus and views open folders with follows every
// edit: inserts, moves (an Update of ParentID) and deletes.
TEST(TreeEdits, ChildrenFollowInsertsMovesAndDeletes)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    auto ids = [](const std::vector<xml::Node>& nodes) {
        std::vector<std::string> out;
        for (const xml::Node& node : nodes)
            out.push_back(node.AttributeText("ID"));
        return out;
    };
    using Ids = std::vector<std::string>;
    // The fixture as these checks show it: F1 at the root with F2 under it, B1 under F1 and B2 at
    // the root.
    EXPECT_EQ(ids(tree.ChildFolders("")), Ids { "F1" });
    EXPECT_EQ(ids(tree.ChildFolders("F1")), Ids { "F2" });
    EXPECT_EQ(ids(tree.ChildBookmarks("F1")), Ids { "B1" });
    EXPECT_EQ(ids(tree.ChildBookmarks("")), Ids { "B2" });

    auto added = std::make_shared<BBookmark>();
    added->ID("B3");
    added->Name("Third");
    added->ParentID("F1");
    added->Link("http://third/");
    tree.Insert(added);
    // Children are listed in document order, and the insert appends B3 after B1.
    EXPECT_EQ(ids(tree.ChildBookmarks("F1")), (Ids { "B1", "B3" }));

    auto moved = StoredBookmark(tree, "B2");
    moved->ParentID("F1");
    tree.Update(moved);
    // B2 is listed between B1 and B3 by its place in the document, not by when it joined F1.
    EXPECT_EQ(ids(tree.ChildBookmarks("F1")), (Ids { "B1", "B2", "B3" }));
    EXPECT_TRUE(tree.ChildBookmarks("").empty());

    tree.Delete(StoredBookmark(tree, "B1"));
    EXPECT_EQ(ids(tree.ChildBookmarks("F1")), (Ids { "B2", "B3" }));
    // F2 has no children, and an unknown parent ID gives an empty list, not an error.
    EXPECT_TRUE(tree.ChildFolders("F2").empty());
    EXPECT_TRUE(tree.ChildBookmarks("nowhere").empty());
}
