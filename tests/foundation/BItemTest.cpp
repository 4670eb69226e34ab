/*
 * Tests BItem through BBookmark and BFolder. Items are built either from a parsed element or
 * empty, and the tests cover attribute reading, the journal of pending changes, the change flag
 * with its action, and equality. Setters write text values into PendingChanges. On a fresh item
 * they skip empty and zero values, and a repeated write of the same value adds nothing.
 * ResetChangeFag clears the flag but keeps the action and the values already set.
 */
#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

namespace {

// Parses text into doc and returns its root element. A parse failure is reported through the test
// with the parser's reason, but the root is still returned.
xml::Node ElementOf(xml::Document& doc, const std::string& text)
{
    EXPECT_TRUE(doc.LoadXml(text)) << doc.ParseErrorReason();
    return doc.Root();
}

} // namespace

TEST(BItem, FreshItemsAreUnchangedWithNoAction)
{
    xml::Document doc;
    BBookmark fromElement(ElementOf(doc, "<Bookmark ID=\"1\" Name=\"n\" Link=\"l\"/>"));
    BFolder fresh;
    // Goes through the base pointer so that the same three expectations cover an element-built
    // bookmark and a default-constructed folder.
    for (const BItem* item : std::initializer_list<const BItem*> { &fromElement, &fresh }) {
        EXPECT_FALSE(item->IsChanged());
        EXPECT_EQ(item->Action(), BAction::None);
        EXPECT_TRUE(item->PendingChanges().empty());
    }
    // IAm and ToString both give the element name of the item's kind.
    EXPECT_EQ(fromElement.IAm(), "Bookmark");
    EXPECT_EQ(fresh.ToString(), "Folder");
}

TEST(BItem, ReadsEveryAttributeAndParsesNumbersByDecimalPrefix)
{
    xml::Document doc;
    // The XML parser decodes the entities. The numbers are read by decimal prefix: " -4" gives -4,
    // "12x" gives 12 and "abc" gives 0.
    BBookmark b(ElementOf(doc, "<Bookmark ID=\"I\" ParentID=\"P\" UserID=\" -4\" Name=\"N &amp; M\" UIOrder=\"12x\" "
                               "Link=\"http://a?b=1&amp;c=2\" Description=\"D\" CategoryID=\"abc\"/>"));
    EXPECT_EQ(b.ID(), "I");
    EXPECT_EQ(b.ParentID(), "P");
    EXPECT_EQ(b.UserID(), -4);
    EXPECT_EQ(b.Name(), "N & M");
    EXPECT_EQ(b.UIOrder(), 12);
    EXPECT_EQ(b.Link(), "http://a?b=1&c=2");
    EXPECT_EQ(b.Description(), "D");
    EXPECT_EQ(b.CategoryID(), 0);

    // An element with no attributes gives empty text and zero numbers.
    BFolder bare(ElementOf(doc, "<Folder/>"));
    EXPECT_EQ(bare.ID(), "");
    EXPECT_EQ(bare.UIOrder(), 0);
}

TEST(BItem, WritersSkipEmptyZeroAndUnchangedValues)
{
    // Each of these writes matches what a fresh item already holds (empty or zero), so nothing is
    // recorded and IsChanged stays false.
    BBookmark b;
    b.Name("");
    b.ID("");
    b.Link("");
    b.Description("");
    b.UIOrder(0);
    b.CategoryID(0);
    b.ParentID("");
    EXPECT_FALSE(b.IsChanged());

    b.Name("a");
    // The repeated write leaves a single Name entry, as the next line checks.
    b.Name("a");
    EXPECT_EQ(b.PendingChanges(), (BItem::Changes { { "Name", "a" } }));
}

TEST(BItem, WritersRecordTheLatestValueAsText)
{
    BBookmark b;
    b.ParentID("F1");
    b.UIOrder(-5);
    b.CategoryID(3);
    b.Link("http://x");
    b.Description("d");
    b.ID("ID1");
    b.Name("first");
    b.Name("second");
    // SetAttribute records a name the item has no setter for in the same journal.
    b.SetAttribute("Extra", "value");
    // Numbers are recorded as their decimal text, so -5 becomes "-5". The second Name write
    // replaced the first in the journal, so only "second" appears.
    EXPECT_EQ(b.PendingChanges(),
              (BItem::Changes { { "ParentID", "F1" }, { "UIOrder", "-5" }, { "CategoryID", "3" }, { "Link", "http://x" },
                                { "Description", "d" }, { "ID", "ID1" }, { "Name", "second" }, { "Extra", "value" } }));
    EXPECT_EQ(b.Name(), "second");
}

TEST(BItem, WritingBackTheEarlierValueKeepsItRecorded)
{
    xml::Document doc;
    BFolder f(ElementOf(doc, "<Folder ID=\"1\" Name=\"old\"/>"));
    f.Name("new");
    // Writing back the loaded value does not drop the entry. It stays recorded with "old", and the
    // item stays changed.
    f.Name("old");
    EXPECT_TRUE(f.IsChanged());
    EXPECT_EQ(f.PendingChanges().at("Name"), "old");
}

TEST(BItem, ClearingTheParentMovesToTheRoot)
{
    xml::Document doc;
    BFolder f(ElementOf(doc, "<Folder ID=\"1\" ParentID=\"P\"/>"));
    // Clearing a ParentID that was set is recorded as an empty value, unlike an empty write on a
    // fresh item.
    f.ParentID("");
    EXPECT_EQ(f.PendingChanges(), (BItem::Changes { { "ParentID", "" } }));
}

TEST(BItem, ActionChangesMarkTheItemAndResetKeepsTheAction)
{
    BFolder f;
    f.Action(BAction::Insert);
    EXPECT_TRUE(f.IsChanged());
    f.ResetChangeFag();
    EXPECT_FALSE(f.IsChanged());
    // Setting the action the item already has does not mark it again.
    f.Action(BAction::Insert);
    EXPECT_FALSE(f.IsChanged());
    EXPECT_EQ(f.Action(), BAction::Insert);
    f.Name("x");
    // The reset clears only the flag: the name set just before is still read back.
    f.ResetChangeFag();
    EXPECT_FALSE(f.IsChanged());
    EXPECT_EQ(f.Name(), "x");
}

TEST(BItem, EqualityComparesContentButNotOwnerOrJournal)
{
    xml::Document a;
    xml::Document b;
    BBookmark one(ElementOf(a, "<Bookmark ID=\"1\" Name=\"n\" UserID=\"1\" Link=\"l\"/>"));
    BBookmark two(ElementOf(b, "<Bookmark ID=\"1\" Name=\"n\" UserID=\"2\" Link=\"l\"/>"));
    // UserID differs, yet the items compare equal, so UserID takes no part in equality.
    EXPECT_TRUE(one == two);
    two.SetAttribute("Other", "x");
    two.Action(BAction::Delete);
    // An extra attribute and a pending Delete action still leave the items equal.
    EXPECT_TRUE(one == two);
    two.Name("N");
    EXPECT_FALSE(one == two);

    BFolder f1(ElementOf(a, "<Folder ID=\"1\" Name=\"n\" UIOrder=\"1\"/>"));
    BFolder f2(ElementOf(b, "<Folder ID=\"1\" Name=\"n\" UIOrder=\"2\"/>"));
    // UIOrder does take part: folders that differ only in order compare unequal.
    EXPECT_FALSE(f1 == f2);
}
