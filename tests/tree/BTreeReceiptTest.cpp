/*
 * Tests how BTree keeps a receipt of pending edits, in which each Insert, Update or Delete merges
 * into one entry per item ID. The receipt is built in memory on the first edit, and it is seeded
 * from ReceiptTree.xml when an earlier run left that file. ReceiptOf builds the expected receipt
 * text, and Apply performs one edit of B1. The tests cover every pairing of stored action and new
 * edit, edit sequences, receipts carried across runs, unreadable or incomplete receipt files,
 * items with no action, and failing XML steps. Each case uses a fresh TempDataFolder and checks
 * that edits never write the file.
 */
#include "TreeEditSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using testing_support::TempDataFolder;
using namespace tree_test;

namespace {

// Expected serialization of a receipt that exists but holds no entries; ReceiptXml output ends in
// a newline, so the constant does too.
constexpr const char* kEmptyReceipt = "<BookmarkTree><Folders/><Bookmarks/></BookmarkTree>\n";

// Always writes Folders before Bookmarks, and writes an empty container self-closed. For example,
// ReceiptOf("<Bookmark ID=\"B1\"/>") gives "<BookmarkTree><Folders/><Bookmarks><Bookmark
// ID=\"B1\"/></Bookmarks></BookmarkTree>\n".
std::string ReceiptOf(const std::string& bookmarks, const std::string& folders = "")
{
    return "<BookmarkTree>" + (folders.empty() ? std::string("<Folders/>") : "<Folders>" + folders + "</Folders>")
           + (bookmarks.empty() ? std::string("<Bookmarks/>") : "<Bookmarks>" + bookmarks + "</Bookmarks>")
           + "</BookmarkTree>\n";
}

// The enumerator order must match editNames in MergeTable, which is indexed by the enum's integer
// value.
enum class Edit { Insert, Update, Delete };

// One edit of bookmark B1 as the application makes it: an insert of a new
// item named "New", an update renaming the stored item to "New", a delete of
// the stored item.
void Apply(BTree& tree, Edit edit)
{
    switch (edit) {
    case Edit::Insert:
        tree.Insert(NewBookmark("B1", "New"));
        break;
    case Edit::Update: {
        // Update and Delete act on the element read back from the tree, so B1 must already be in
        // the tree that LoadTree builds.
        auto item = StoredBookmark(tree, "B1");
        item->Name("New");
        tree.Update(item);
        break;
    }
    case Edit::Delete:
        tree.Delete(StoredBookmark(tree, "B1"));
        break;
    }
}

} // namespace

// Every row of the merge table, with the stored entry read from a receipt file
// left by an earlier run.
TEST(Receipt, MergeTable)
{
    struct Row
    {
        const char* stored;  // the entry in ReceiptTree.xml, "" for no file
        Edit edit;
        std::string expected;  // the receipt afterwards, or the failure
    };
    // The same text is expected whether Action is empty or absent, so both failing kinds of stored
    // entry share it.
    const std::string failure = "BException: Unable to get attribute Action | ";
    // These rows show which attributes survive a merge. An Update over a stored Insert keeps
    // Action Insert, takes Name from the edit and keeps Link from the file. Any Delete over a
    // stored entry keeps the stored Name="Old" and Link, while a Delete with no entry carries only
    // the ID.
    const std::vector<Row> rows {
        { "", Edit::Insert, ReceiptOf("<Bookmark Action=\"Insert\" ID=\"B1\" Name=\"New\"/>") },
        { "", Edit::Update, ReceiptOf("<Bookmark Action=\"Update\" ID=\"B1\" Name=\"New\"/>") },
        { "", Edit::Delete, ReceiptOf("<Bookmark Action=\"Delete\" ID=\"B1\"/>") },
        { "Action=\"Insert\"", Edit::Insert, ReceiptOf("<Bookmark Action=\"Insert\" ID=\"B1\" Name=\"New\" Link=\"http://old/\"/>") },
        { "Action=\"Insert\"", Edit::Update, ReceiptOf("<Bookmark Action=\"Insert\" ID=\"B1\" Name=\"New\" Link=\"http://old/\"/>") },
        // An insert from a file may have reached the service (its answer lost): the delete must follow it.
        { "Action=\"Insert\"", Edit::Delete, ReceiptOf("<Bookmark Action=\"Delete\" ID=\"B1\" Name=\"Old\" Link=\"http://old/\"/>") },
        { "Action=\"Update\"", Edit::Insert, ReceiptOf("<Bookmark Action=\"Insert\" ID=\"B1\" Name=\"New\" Link=\"http://old/\"/>") },
        { "Action=\"Update\"", Edit::Update, ReceiptOf("<Bookmark Action=\"Update\" ID=\"B1\" Name=\"New\" Link=\"http://old/\"/>") },
        { "Action=\"Update\"", Edit::Delete, ReceiptOf("<Bookmark Action=\"Delete\" ID=\"B1\" Name=\"Old\" Link=\"http://old/\"/>") },
        { "Action=\"Delete\"", Edit::Insert, ReceiptOf("<Bookmark Action=\"Insert\" ID=\"B1\" Name=\"New\" Link=\"http://old/\"/>") },
        { "Action=\"Delete\"", Edit::Update, ReceiptOf("<Bookmark Action=\"Update\" ID=\"B1\" Name=\"New\" Link=\"http://old/\"/>") },
        { "Action=\"Delete\"", Edit::Delete, ReceiptOf("<Bookmark Action=\"Delete\" ID=\"B1\" Name=\"Old\" Link=\"http://old/\"/>") },
        { "Action=\"\"", Edit::Insert, failure },
        { "Action=\"\"", Edit::Update, failure },
        { "Action=\"\"", Edit::Delete, failure },
        { "Kind=\"none\"", Edit::Insert, failure },
        { "Kind=\"none\"", Edit::Update, failure },
        { "Kind=\"none\"", Edit::Delete, failure },
    };
    const char* editNames[] = { "Insert", "Update", "Delete" };

    for (const Row& row : rows) {
        // Names the row in failure output, for example 'Action="Update" + Delete' or 'no entry +
        // Insert'.
        SCOPED_TRACE(std::string(*row.stored ? row.stored : "no entry") + " + " + editNames[static_cast<int>(row.edit)]);
        // A new folder for each row keeps a receipt file from one row from reaching the next.
        TempDataFolder folder;
        std::string storedFile;
        if (*row.stored) {
            // The file is written without a trailing newline, so the in-memory receipt compared at
            // the failure check must equal storedFile plus "\n".
            storedFile = "<BookmarkTree><Folders/><Bookmarks><Bookmark " + std::string(row.stored)
                         + " ID=\"B1\" Name=\"Old\" Link=\"http://old/\"/></Bookmarks></BookmarkTree>";
            folder.Write("ReceiptTree.xml", storedFile);
        }
        BTree tree;
        LoadTree(folder, tree);
        // A snapshot of the tree taken before the edit, so failing rows can show that the tree did
        // not change.
        const std::string treeBefore = TreeXml(tree);

        // FailureOf yields "no exception" when Apply returns normally; only then is the receipt
        // text compared, so one expected column holds either outcome.
        std::string got = FailureOf([&] { Apply(tree, row.edit); });
        if (got == "no exception")
            got = ReceiptXml(tree);
        EXPECT_EQ(got, row.expected);

        // On failure the receipt in memory equals the file exactly. This shows the file was loaded
        // before the bad entry stopped the merge, and that nothing was merged into it.
        if (row.expected == failure) {
            EXPECT_EQ(TreeXml(tree), treeBefore) << "a failed merge must not reach the tree";
            EXPECT_EQ(ReceiptXml(tree), storedFile + "\n");
        }
        // Edits write nothing to disk: the file is what the earlier run left.
        if (*row.stored) {
            // Read returns the bytes as written, so this compares without the newline that
            // ReceiptXml adds.
            EXPECT_EQ(folder.Read("ReceiptTree.xml"), storedFile);
        } else {
            EXPECT_FALSE(folder.Exists("ReceiptTree.xml"));
        }
    }
}

// Sequences of edits within one run, from no receipt at all.
TEST(Receipt, EditSequencesMergeIntoOneEntryPerItem)
{
    // One named sequence of edits, run against a fresh tree with no receipt file.
    struct Case
    {
        const char* name;
        std::function<void(BTree&)> edits;
        std::string receipt;
        // When this is non-empty, it is compared with TreeXml and includes TreeXml's trailing
        // newline.
        std::string tree;  // "" when the tree is not the point of the case
    };
    const std::vector<Case> cases {
        { "two updates, Name then Link",
          [](BTree& tree) {
              // The same item is updated twice. The entry keeps Action Update and gathers both
              // changed attributes: Name from the first call and Link from the second.
              auto item = StoredBookmark(tree, "B1");
              item->Name("Journal");
              tree.Update(item);
              item->Link("http://journal/");
              tree.Update(item);
          },
          ReceiptOf("<Bookmark Action=\"Update\" ID=\"B1\" Name=\"Journal\" Link=\"http://journal/\"/>"), "" },
        { "update then delete",
          [](BTree& tree) {
              auto item = StoredBookmark(tree, "B1");
              item->Name("Journal");
              tree.Update(item);
              tree.Delete(item);
          },
          ReceiptOf("<Bookmark Action=\"Delete\" ID=\"B1\" Name=\"Journal\"/>"), "" },
        { "insert then update",
          [](BTree& tree) {
              // An Update after an Insert keeps Action Insert, so the entry still describes a new
              // item, now with its latest Name and its ParentID.
              auto item = NewBookmark("B7", "Seven");
              item->Link("http://seven/");
              tree.Insert(item);
              item->Name("Seventh");
              item->ParentID("F1");
              tree.Update(item);
          },
          ReceiptOf("<Bookmark Action=\"Insert\" ID=\"B7\" Link=\"http://seven/\" Name=\"Seventh\" ParentID=\"F1\"/>"),
          TreeWith("</Bookmarks>", "<Bookmark ID=\"B7\" Link=\"http://seven/\" Name=\"Seventh\" ParentID=\"F1\"/></Bookmarks>") + "\n" },
        { "delete then insert of the same ID",
          [](BTree& tree) {
              // A Delete followed by an Insert of the same ID becomes a single Insert, carrying
              // only the new item's attributes.
              tree.Delete(StoredBookmark(tree, "B2"));
              tree.Insert(NewBookmark("B2", "Mail again"));
          },
          ReceiptOf("<Bookmark Action=\"Insert\" ID=\"B2\" Name=\"Mail again\"/>"),
          // B2 was the last bookmark, so the new element takes its place.
          TreeWith("<Bookmark ID=\"B2\" Name=\"Mail\" UIOrder=\"2\" Link=\"http://mail/\"/>",
                   "<Bookmark ID=\"B2\" Name=\"Mail again\"/>") + "\n" },
        { "insert then delete leaves nothing to send",
          [](BTree& tree) {
              // An Insert then a Delete of an item unknown before this run removes the entry
              // altogether. The receipt is left empty, and the tree ends equal to kTree.
              auto item = NewBookmark("B7", "Seven");
              tree.Insert(item);
              tree.Delete(item);
          },
          kEmptyReceipt, std::string(kTree) + "\n" },
        { "delete, insert again, delete: the service knows the item",
          [](BTree& tree) {
              // B2 came from the tree, so after the second Delete the entry stays a Delete; it
              // takes the Name of the re-inserted item.
              tree.Delete(StoredBookmark(tree, "B2"));
              auto again = NewBookmark("B2", "Mail again");
              tree.Insert(again);
              tree.Delete(again);
          },
          ReceiptOf("<Bookmark Action=\"Delete\" ID=\"B2\" Name=\"Mail again\"/>"),
          TreeWith("<Bookmark ID=\"B2\" Name=\"Mail\" UIOrder=\"2\" Link=\"http://mail/\"/>", "") + "\n" },
        { "update, insert over it, delete: the service knows the item",
          [](BTree& tree) {
              // An earlier Update marks B2 as known, so the final Delete is kept even though an
              // Insert came in between.
              auto item = StoredBookmark(tree, "B2");
              item->Name("Post");
              tree.Update(item);
              auto twin = NewBookmark("B2", "Twin");
              tree.Insert(twin);
              tree.Delete(twin);
          },
          ReceiptOf("<Bookmark Action=\"Delete\" ID=\"B2\" Name=\"Twin\"/>"), "" },
        { "moving an item to the root",
          [](BTree& tree) {
              // An empty ParentID is recorded as ParentID="" in the receipt, while the tree
              // element loses the attribute, as the TreeWith replacement shows.
              auto item = StoredBookmark(tree, "B1");
              item->ParentID("");
              tree.Update(item);
          },
          ReceiptOf("<Bookmark Action=\"Update\" ID=\"B1\" ParentID=\"\"/>"),
          TreeWith(" ParentID=\"F1\" UIOrder=\"1\" Link", " UIOrder=\"1\" Link") + "\n" },
        { "folders and bookmarks in the order first changed",
          [](BTree& tree) {
              // Folder entries go under Folders and bookmark entries under Bookmarks. Within
              // Bookmarks, B2 stays ahead of B1 because it changed first, and its second UIOrder
              // of 6 replaces the 5.
              auto b2 = StoredBookmark(tree, "B2");
              b2->UIOrder(5);
              tree.Update(b2);
              auto f2 = StoredFolder(tree, "F2");
              f2->Name("Jobs");
              tree.Update(f2);
              auto b1 = StoredBookmark(tree, "B1");
              b1->Description("weekly");
              tree.Update(b1);
              b2->UIOrder(6);
              tree.Update(b2);
          },
          ReceiptOf("<Bookmark Action=\"Update\" ID=\"B2\" UIOrder=\"6\"/>"
                    "<Bookmark Action=\"Update\" ID=\"B1\" Description=\"weekly\"/>",
                    "<Folder Action=\"Update\" ID=\"F2\" Name=\"Jobs\"/>"),
          "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        BTree tree;
        LoadTree(folder, tree);
        c.edits(tree);
        EXPECT_EQ(ReceiptXml(tree), c.receipt);
        if (!c.tree.empty()) {
            EXPECT_EQ(TreeXml(tree), c.tree);
        }
        // Edits alone never create the receipt file.
        EXPECT_FALSE(folder.Exists("ReceiptTree.xml"));
    }
}

TEST(Receipt, FirstEditBuildsTheReceiptInMemoryOnly)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);
    // "(none)" means no receipt document exists yet; loading the tree does not create one.
    EXPECT_EQ(ReceiptXml(tree), "(none)");
    auto item = StoredFolder(tree, "F1");
    item->Name("Headlines");
    tree.Update(item);
    EXPECT_EQ(ReceiptXml(tree), ReceiptOf("", "<Folder Action=\"Update\" ID=\"F1\" Name=\"Headlines\"/>"));
    EXPECT_FALSE(folder.Exists("ReceiptTree.xml"));
}

// A receipt left by a failed send is merged with the edits of the next run.
TEST(Receipt, AReceiptLeftByAnEarlierRunIsLoadedByTheFirstEdit)
{
    // The inner scope destroys the first tree before the second one loads. Saving GetReceiptDOM to
    // ReceiptFilePath leaves the same file a failed send would.
    TempDataFolder folder;
    {
        BTree first;
        LoadTree(folder, first);
        auto item = StoredBookmark(first, "B1");
        item->Name("Journal");
        first.Update(item);
        first.Insert(NewBookmark("B7", "Seven"));
        first.GetReceiptDOM()->Save(BTree::ReceiptFilePath());
    }
    BTree second;
    LoadTree(folder, second);
    // The receipt file is read by the first edit, not by LoadTree.
    EXPECT_EQ(ReceiptXml(second), "(none)") << "nothing is read before the first edit";
    auto item = StoredBookmark(second, "B1");
    item->Link("http://journal/");
    second.Update(item);
    // The stored B1 entry gains the new Link while keeping Name="Journal", and the B7 Insert from
    // the file keeps its place after it.
    EXPECT_EQ(ReceiptXml(second),
              ReceiptOf("<Bookmark Action=\"Update\" ID=\"B1\" Name=\"Journal\" Link=\"http://journal/\"/>"
                        "<Bookmark Action=\"Insert\" ID=\"B7\" Name=\"Seven\"/>"));
}

// Regression: a receipt file that did not load left an empty receipt behind,
// every later edit failed with "Unable to select node", and the unsent edits
// in the file were lost at the next save.
TEST(Receipt, AnUnreadableReceiptFileIsReportedKeptAndTriedAgain)
{
    TempDataFolder folder;
    // The text is cut off inside an element, so the parser rejects it.
    const std::string damaged = "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Update\" ID=\"B1\"";
    folder.Write("ReceiptTree.xml", damaged);
    BTree tree;
    LoadTree(folder, tree);
    const std::string treeBefore = TreeXml(tree);
    // Only this prefix is fixed; the parser's own text follows it.
    const std::string expected = "BException: Failed to load " + BTree::ReceiptFilePath() + " | ";

    // Two attempts show that each edit retries the load rather than remembering the failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        auto item = StoredBookmark(tree, "B2");
        item->Name("Post");
        std::string got = FailureOf([&] { tree.Update(item); });
        EXPECT_EQ(got.substr(0, expected.size()), expected);
        EXPECT_GT(got.size(), expected.size()) << "the parser's reason is the description";
        // A failed load leaves no receipt in memory, so the next edit loads the file again.
        EXPECT_EQ(ReceiptXml(tree), "(none)");
        EXPECT_EQ(TreeXml(tree), treeBefore);
        EXPECT_EQ(folder.Read("ReceiptTree.xml"), damaged);
        // The pending change is kept, so the same edit can be applied once the file reads.
        EXPECT_TRUE(item->IsChanged()) << "the item keeps its pending changes";
    }
    // Each failed attempt adds one AppException entry to Error.xml with location file BTree, which
    // gives a count of 2.
    xml::Document log;
    ASSERT_TRUE(log.Load(folder.File("Error.xml")));
    EXPECT_EQ(log.SelectNodes("/Log/AppException[Location/File='BTree']").size(), 2u);

    // Once the file reads again, the next edit merges into it.
    folder.Write("ReceiptTree.xml", damaged + "/></Bookmarks></BookmarkTree>");
    auto item = StoredBookmark(tree, "B2");
    item->Name("Post");
    tree.Update(item);
    // The entry from the file stays as stored, with ID only, and the B2 edit is appended after it.
    EXPECT_EQ(ReceiptXml(tree), ReceiptOf("<Bookmark Action=\"Update\" ID=\"B1\"/>"
                                          "<Bookmark Action=\"Update\" ID=\"B2\" Name=\"Post\"/>"));
}

// A receipt file with a Folders container but no Bookmarks container.
TEST(Receipt, AReceiptWithoutTheContainerOfAKindFailsForThatKind)
{
    TempDataFolder folder;
    folder.Write("ReceiptTree.xml", "<BookmarkTree><Folders/></BookmarkTree>");
    BTree tree;
    LoadTree(folder, tree);
    auto bookmark = StoredBookmark(tree, "B1");
    bookmark->Name("Journal");
    // A bookmark merge needs //BookmarkTree/Bookmarks, so it fails with that select message and
    // leaves the tree unchanged.
    EXPECT_EQ(FailureOf([&] { tree.Update(bookmark); }),
              "BException: Unable to select node '//BookmarkTree/Bookmarks' | ");
    EXPECT_EQ(TreeXml(tree), std::string(kTree) + "\n");

    auto folderItem = StoredFolder(tree, "F1");
    folderItem->Name("Headlines");
    // Folder merges need only Folders, so this one succeeds. The loaded document is used as read,
    // which is why the receipt output still has no Bookmarks element.
    tree.Update(folderItem);
    EXPECT_EQ(ReceiptXml(tree),
              "<BookmarkTree><Folders><Folder Action=\"Update\" ID=\"F1\" Name=\"Headlines\"/></Folders></BookmarkTree>\n");
}

// Regression: merging an item without an action wrote Action="" into the
// receipt, and every later edit of that ID failed.
TEST(Receipt, AnItemWithoutActionLeavesReceiptAndTreeAlone)
{
    TempDataFolder folder;
    BTree tree;
    LoadTree(folder, tree);

    auto item = StoredBookmark(tree, "B1");
    item->Name("Journal");
    // An item whose Action is None has a change, but no action for ApplyItem to merge.
    ASSERT_EQ(item->Action(), BAction::None);
    // ApplyItem with no action creates no receipt, leaves the tree unchanged and clears the item's
    // changed state.
    tree.ApplyItem(item);
    EXPECT_EQ(ReceiptXml(tree), "(none)");
    EXPECT_EQ(TreeXml(tree), std::string(kTree) + "\n");
    EXPECT_FALSE(item->IsChanged());

    // With an entry already there, it stays as it was, and later edits go on.
    auto update = StoredBookmark(tree, "B1");
    update->Link("http://journal/");
    tree.Update(update);
    auto idle = StoredBookmark(tree, "B1");
    idle->Description("weekly");
    // An existing B1 entry is left as it was, so the Description change is not recorded.
    tree.ApplyItem(idle);
    const std::string entry = ReceiptOf("<Bookmark Action=\"Update\" ID=\"B1\" Link=\"http://journal/\"/>");
    EXPECT_EQ(ReceiptXml(tree), entry);
    // The later Delete merges normally and keeps the Link from the Update entry.
    tree.Delete(StoredBookmark(tree, "B1"));
    EXPECT_EQ(ReceiptXml(tree), ReceiptOf("<Bookmark Action=\"Delete\" ID=\"B1\" Link=\"http://journal/\"/>"));
}

TEST(Receipt, FailuresOfTheReceiptStepsCarryTheirMessages)
{
    // IAm's result becomes the receipt element's name, so returning text with a space makes
    // element creation fail.
    struct OddKind : BBookmark
    {
        std::string IAm() const override { return "Not a name"; }
    };
    struct Case
    {
        const char* name;
        std::function<std::shared_ptr<BItem>()> item;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "an attribute name that is not an XML name",
          [] {
              auto item = NewBookmark("B7", "Seven");
              // A space is not allowed in an XML attribute name, so setting the attribute fails.
              item->SetAttribute("two words", "x");
              return item;
          },
          "HRException: Unable to set attribute two words : x | 0x80004005: Unspecified error." },
        { "an element name that is not an XML name",
          [] {
              auto item = std::make_shared<OddKind>();
              item->ID("B7");
              return item;
          },
          "BException: Unable to create element Not a name | " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        BTree tree;
        LoadTree(folder, tree);
        auto item = c.item();
        // Each case fails on Insert with the message of the failing receipt step.
        EXPECT_EQ(FailureOf([&] { tree.Insert(item); }), c.expected);
        EXPECT_EQ(TreeXml(tree), std::string(kTree) + "\n");
        // The empty receipt exists after the failure, which shows it was created before the
        // failing step and that no partial entry stayed in it.
        EXPECT_EQ(ReceiptXml(tree), kEmptyReceipt);
        // A failed Insert does not register the item, and the item keeps its pending changes.
        EXPECT_FALSE(tree.IsControlItem(*item));
        EXPECT_TRUE(item->IsChanged());
    }
}
