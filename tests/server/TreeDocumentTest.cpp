/*
 * Checks that TreeDocument::Parse turns a BookmarkTree document into either a whole tree or a
 * receipt of changes. The choice depends on whether its items carry Action attributes, and
 * malformed documents throw TreeFormatError. Write must emit folders before bookmarks, escape
 * values to ASCII, and produce text that Parse reads back. MergeAttributes overwrites existing
 * keys in place, appends new ones, and treats an empty ParentID as a removal.
 */
#include "server/TreeDocument.h"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(TreeDocument, ATreeWithoutActionsIsAWholeTree)
{
    // No item has an Action, so the result is a whole tree in document order, and LastUpdate is
    // read from the root.
    TreeUpload upload = TreeDocument::Parse(
        "<BookmarkTree LastUpdate=\"2005-11-03T08:19:35\">\n  <Folders>\n    <Folder ID=\"F\" Name=\"a\"/>\n  </Folders>\n"
        "  <Bookmarks><Bookmark ID=\"B\" ParentID=\"F\" Link=\"l\"/></Bookmarks>\n</BookmarkTree>");
    EXPECT_FALSE(upload.isReceipt);
    EXPECT_EQ(upload.lastUpdate, "2005-11-03T08:19:35");
    ASSERT_EQ(upload.items.size(), 2u);
    // Attributes keep their order from the element.
    EXPECT_EQ(upload.items[0], (TreeItem{ ItemKind::Folder, { { "ID", "F" }, { "Name", "a" } } }));
    EXPECT_EQ(upload.items[1], (TreeItem{ ItemKind::Bookmark, { { "ID", "B" }, { "ParentID", "F" }, { "Link", "l" } } }));
}

TEST(TreeDocument, AReceiptKeepsItsActionsApartFromTheAttributes)
{
    // Action can appear anywhere among the attributes. It is moved into the change's action, and
    // ID is copied into the change's id.
    TreeUpload upload = TreeDocument::Parse(
        "<BookmarkTree><Folders><Folder Action=\"Delete\" ID=\"F\"/></Folders>"
        "<Bookmarks><Bookmark ID=\"B\" Action=\"Update\" ParentID=\"\"/><Bookmark Action=\"Insert\" ID=\"C\" Name=\"c\"/></Bookmarks></BookmarkTree>");
    EXPECT_TRUE(upload.isReceipt);
    // The root has no LastUpdate, so the optional stays empty.
    EXPECT_FALSE(upload.lastUpdate);
    ASSERT_EQ(upload.changes.size(), 3u);
    EXPECT_EQ(upload.changes[0].action, ChangeAction::Delete);
    EXPECT_EQ(upload.changes[0].kind, ItemKind::Folder);
    EXPECT_EQ(upload.changes[1].action, ChangeAction::Update);
    EXPECT_EQ(upload.changes[1].id, "B");
    // Unlike MergeAttributes, parsing keeps an empty ParentID in the change's attributes.
    EXPECT_EQ(upload.changes[1].attributes, (Attributes{ { "ID", "B" }, { "ParentID", "" } }));
    EXPECT_EQ(upload.changes[2].action, ChangeAction::Insert);
}

TEST(TreeDocument, ADocumentWithoutItemsIsAnEmptyReceipt)
{
    // With no items there is nothing to mark a whole tree, so the result is an empty receipt even
    // when LastUpdate is present.
    for (const char* text : { "<BookmarkTree/>", "<BookmarkTree LastUpdate=\"x\"><Folders/><Bookmarks/></BookmarkTree>" }) {
        TreeUpload upload = TreeDocument::Parse(text);
        EXPECT_TRUE(upload.isReceipt) << text;
        EXPECT_TRUE(upload.changes.empty()) << text;
    }
}

TEST(TreeDocument, DocumentsThatAreNoTreeAreRefused)
{
    // The refused documents are: empty, unclosed, wrong root, a namespaced root, a Bookmark inside
    // Folders, a repeated container, stray text, an unknown action, a mix of items with and
    // without Action, and a DOCTYPE.
    const char* refused[] = {
        "",
        "<BookmarkTree>",
        "<Tree/>",
        "<t:BookmarkTree xmlns:t=\"urn:x\"/>",
        "<BookmarkTree><Folders><Bookmark ID=\"B\"/></Folders></BookmarkTree>",
        "<BookmarkTree><Folders/><Folders/></BookmarkTree>",
        "<BookmarkTree>text<Folders/></BookmarkTree>",
        "<BookmarkTree><Bookmarks><Bookmark Action=\"Move\" ID=\"B\"/></Bookmarks></BookmarkTree>",
        "<BookmarkTree><Bookmarks><Bookmark Action=\"Insert\" ID=\"B\"/><Bookmark ID=\"C\"/></Bookmarks></BookmarkTree>",
        "<!DOCTYPE BookmarkTree><BookmarkTree/>",
    };
    for (const char* text : refused)
        EXPECT_THROW(TreeDocument::Parse(text), TreeFormatError) << text;
}

TEST(TreeDocument, WriteEscapesValuesWritesOnlyAsciiAndPutsEachItemInItsContainer)
{
    std::vector<TreeItem> items = {
        { ItemKind::Bookmark, { { "ID", "B" }, { "Name", "a<b>&\"c\"" }, { "Description", "x\ny\tz" } } },
        { ItemKind::Folder, { { "ID", "F" }, { "Name", "\xC3\xA9" } } },
    };
    // The folder is written first although it is listed second. < > & and " become entities,
    // newline and tab become &#10; and &#9;, and the two UTF-8 bytes of é become the single
    // reference &#xE9;.
    EXPECT_EQ(TreeDocument::Write("2005-11-03 08:19:35", items),
              "<BookmarkTree LastUpdate=\"2005-11-03 08:19:35\"><Folders><Folder ID=\"F\" Name=\"&#xE9;\"/></Folders>"
              "<Bookmarks><Bookmark ID=\"B\" Name=\"a&lt;b&gt;&amp;&quot;c&quot;\" Description=\"x&#10;y&#9;z\"/></Bookmarks>"
              "</BookmarkTree>");
    // What is written reads back as the same items.
    TreeUpload again = TreeDocument::Parse(TreeDocument::Write("d", items));
    // Because Write puts folders first, the parsed items come back in swapped order, hence the
    // crossed comparisons.
    ASSERT_EQ(again.items.size(), 2u);
    EXPECT_EQ(again.items[0], items[1]);
    EXPECT_EQ(again.items[1], items[0]);
}

TEST(MergeAttributes, OverwritesInPlaceAppendsNewOnesAndDropsAnEmptyParent)
{
    Attributes target = { { "ID", "B" }, { "Name", "old" }, { "ParentID", "F" } };
    // Name is overwritten where it stands, the empty ParentID deletes the existing one, and the
    // new Link is appended at the end.
    MergeAttributes(target, { { "Name", "new" }, { "ParentID", "" }, { "Link", "l" } });
    EXPECT_EQ(target, (Attributes{ { "ID", "B" }, { "Name", "new" }, { "Link", "l" } }));
    // ParentID was removed above, so setting it again appends it after Link.
    MergeAttributes(target, { { "ParentID", "G" } });
    EXPECT_EQ(target, (Attributes{ { "ID", "B" }, { "Name", "new" }, { "Link", "l" }, { "ParentID", "G" } }));
}

} // namespace
} // namespace server
