/*
 * These tests check how ui::PopulateControl fills a QTreeWidget from a BTree loaded from XML text.
 * The helper Lines flattens the control into indented text with an image mark, so each test
 * compares the whole shape at once. The tests cover the order of folders and bookmarks, the
 * folders-only mode, the object and image stored on each item, in-place renames, and the
 * ItemKeeper modes. For ItemKeeper::Tree, the tree's ControlItemCount grows with each fill. For
 * ItemKeeper::Control, an item's object is made only when TreeItemObject first asks for it, and it
 * dies with the control.
 */
#include "UiTestSupport.h"

#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "ui/TreeControl.h"

#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

using testing_support::LoadedTree;
using testing_support::TempDataFolder;
using testing_support::TreeXml;

namespace {

// The control as indented lines: two blanks per level, the text, then "/" for
// the folder image or "-" for the bookmark image.
void Lines(const QTreeWidgetItem& item, int depth, std::vector<std::string>& lines)
{
    // The image index is read from ImageRole rather than from the icon, so a folder and a bookmark
    // can be told apart without comparing pixmaps.
    const int image = item.data(0, ui::TreeControlItem::ImageRole).toInt();
    lines.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + item.text(0).toStdString()
                    + (image == ui::TreeControlItem::FolderImage ? " /" : " -"));
    // This is a depth-first walk, so each child appears after its parent and before the parent's
    // next sibling, at depth + 1 (two more blanks).
    for (int i = 0; i < item.childCount(); ++i)
        Lines(*item.child(i), depth + 1, lines);
}

// Walks every top-level item at depth 0. An empty control gives an empty vector.
std::vector<std::string> Lines(QTreeWidget& control)
{
    std::vector<std::string> lines;
    for (int i = 0; i < control.topLevelItemCount(); ++i)
        Lines(*control.topLevelItem(i), 0, lines);
    return lines;
}

// Root: folders A (with A1 > A1a > A1ai and a bookmark a), B; bookmarks r1, r2.
// Written out of order so that document order, not ID or name order, shows.
const std::string kNested = TreeXml(
    "<Folder ID='B' Name='B'/>"
    "<Folder ID='A1a' Name='A1a' ParentID='A1'/>"
    "<Folder ID='A' Name='A'/>"
    "<Folder ID='A1ai' Name='A1ai' ParentID='A1a'/>"
    "<Folder ID='A1' Name='A1' ParentID='A'/>"
    "<Folder ID='A2' Name='A2' ParentID='A'/>",
    "<Bookmark ID='r2' Name='r2' Link='http://r2/'/>"
    "<Bookmark ID='a' Name='a' ParentID='A' Link='http://a/'/>"
    "<Bookmark ID='deep' Name='deep' ParentID='A1ai' Link='http://deep/'/>"
    "<Bookmark ID='r1' Name='r1' Link='http://r1/'/>");

// Each test gets a fresh TempDataFolder for LoadedTree to write into and a fresh, unparented
// control.
class TreeView : public ::testing::Test
{
protected:
    TempDataFolder folder;
    QTreeWidget control;
};

} // namespace

TEST_F(TreeView, ListsEachLevelsFoldersWithTheirSubtreesThenItsBookmarksInDocumentOrder)
{
    // kNested has 6 folders and 4 bookmarks. The expected lines show that a level's folders come
    // first in document order (B before A), each followed by its subtree, and that the level's
    // bookmarks come after them in document order (r2 before r1).
    auto tree = LoadedTree(folder, kNested);
    ui::PopulateControl(*tree, control, false);
    EXPECT_EQ(Lines(control), (std::vector<std::string> {
                                  "B /",
                                  "A /",
                                  "  A1 /",
                                  "    A1a /",
                                  "      A1ai /",
                                  "        deep -",
                                  "  A2 /",
                                  "  a -",
                                  "r2 -",
                                  "r1 -",
                              }));
    // The wildcard with MatchRecursive reaches every item at every depth, so this checks that the
    // fill expands nothing.
    for (QTreeWidgetItem* item : control.findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
        EXPECT_FALSE(item->isExpanded()) << item->text(0).toStdString();
}

TEST_F(TreeView, FoldersOnlyShowsNoBookmarkAtAnyDepth)
{
    auto tree = LoadedTree(folder, kNested);
    ui::PopulateControl(*tree, control, true);
    EXPECT_EQ(Lines(control), (std::vector<std::string> { "B /", "A /", "  A1 /", "    A1a /", "      A1ai /", "  A2 /" }));
}

TEST_F(TreeView, AnEmptyTreeLeavesTheControlEmpty)
{
    // The same control is filled twice. The second pass also shows that an empty tree leaves
    // nothing behind from the first pass.
    for (bool foldersOnly : { true, false }) {
        auto tree = LoadedTree(folder, TreeXml("", ""));
        ui::PopulateControl(*tree, control, foldersOnly);
        EXPECT_EQ(control.topLevelItemCount(), 0);
    }
}

TEST_F(TreeView, AFolderThreeLevelsDeepShowsUnderItsParent)
{
    auto tree = LoadedTree(folder, kNested);
    ui::PopulateControl(*tree, control, true);
    // With the bookmarks left out, exactly one item named A1ai must exist. Its widget parent and
    // the ParentID of its object must both be A1a.
    QList<QTreeWidgetItem*> found = control.findItems("A1ai", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    ASSERT_NE(found[0]->parent(), nullptr);
    EXPECT_EQ(found[0]->parent()->text(0), "A1a");
    EXPECT_EQ(ui::TreeItemObject(found[0])->ParentID(), "A1a");
}

TEST_F(TreeView, EachTreeItemCarriesItsItemObjectAndImage)
{
    auto tree = LoadedTree(folder, kNested);
    ui::PopulateControl(*tree, control, false);
    // Index 1 is A, because B is the first top-level item in document order.
    QTreeWidgetItem* a = control.topLevelItem(1);
    auto folderObject = std::dynamic_pointer_cast<BFolder>(ui::TreeItemObject(a));
    ASSERT_TRUE(folderObject);
    EXPECT_EQ(folderObject->ID(), "A");
    EXPECT_FALSE(folderObject->IsChanged());
    // With the keeper argument left out, the folder's object is one the tree counts among its
    // control items.
    EXPECT_TRUE(tree->IsControlItem(*folderObject));
    EXPECT_EQ(a->data(0, Qt::UserRole).value<std::shared_ptr<BItem>>(), folderObject);
    // Image index 1 is the folder image here and 0 is the bookmark image; the icon must be the
    // matching entry of TreeImageList.
    EXPECT_EQ(a->data(0, ui::TreeControlItem::ImageRole).toInt(), 1);
    EXPECT_EQ(a->icon(0).pixmap(16).toImage(), ui::TreeImageList()[1].pixmap(16).toImage());

    QTreeWidgetItem* deep = a->child(2);
    auto bookmark = std::dynamic_pointer_cast<BBookmark>(ui::TreeItemObject(deep));
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->Link(), "http://a/");
    EXPECT_EQ(deep->data(0, ui::TreeControlItem::ImageRole).toInt(), 0);
}

TEST_F(TreeView, AnItemsTextChangedInPlaceShowsAndTheControlIsTold)
{
    auto tree = LoadedTree(folder, kNested);
    // The fill uses ItemKeeper::Control, so the renames below go through items whose objects the
    // control keeps.
    ui::PopulateControl(*tree, control, false, ui::ItemKeeper::Control);
    QTreeWidgetItem* a = control.topLevelItem(1);
    const QModelIndex index = control.model()->index(1, 0);
    QSignalSpy changed(&control, &QTreeWidget::itemChanged);

    a->setText(0, "Renamed");
    EXPECT_EQ(a->text(0), "Renamed");
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), "Renamed");
    EXPECT_EQ(changed.count(), 1);
    // Setting the text it already holds must not emit itemChanged, so the count stays at 1.
    a->setText(0, "Renamed");
    EXPECT_EQ(changed.count(), 1) << "the same text again changes nothing";

    // As an in-place editor writes it.
    ASSERT_TRUE(control.model()->setData(index, "Edited", Qt::EditRole));
    // A write through the model with EditRole must reach the item's text and emit itemChanged once
    // more, which makes the count 2.
    EXPECT_EQ(a->text(0), "Edited");
    EXPECT_EQ(index.data(Qt::EditRole).toString(), "Edited");
    EXPECT_EQ(changed.count(), 2);

    // Other columns and roles are the base item's.
    a->setText(1, "second");
    a->setToolTip(0, "tip");
    EXPECT_EQ(a->text(1), "second");
    EXPECT_EQ(a->toolTip(0), "tip");
    EXPECT_EQ(a->text(0), "Edited");
}

TEST_F(TreeView, TheTreeKeepsItsFillsObjectsUntilItGoesWhileAControlKeepsOnlyItsOwn)
{
    auto tree = LoadedTree(folder, kNested);
    const std::size_t before = tree->ControlItemCount();
    ui::PopulateControl(*tree, control, false, ui::ItemKeeper::Tree);
    ui::PopulateControl(*tree, control, false, ui::ItemKeeper::Tree);
    // Each fill with ItemKeeper::Tree adds one object per item: 6 folders plus 4 bookmarks is 10,
    // so two fills add 20.
    EXPECT_EQ(tree->ControlItemCount(), before + 2 * 10); // the rule: every fill adds its objects

    std::weak_ptr<BItem> shown;
    {
        QTreeWidget dialogs;
        for (int run = 0; run < 3; ++run) {
            // Clearing the control before each fill stands for a dialog closing. Objects kept by
            // the control must not pile up in the tree.
            dialogs.clear(); // a dialog's control goes with the dialog
            ui::PopulateControl(*tree, dialogs, true, ui::ItemKeeper::Control);
        }
        // The weak pointer observes the object without keeping it alive, so its expiry shows what
        // else holds the object.
        shown = ui::TreeItemObject(dialogs.topLevelItem(0));
        EXPECT_FALSE(shown.expired());
    }
    // Once the control is destroyed, the object is gone, so only the control held it.
    EXPECT_TRUE(shown.expired());
    // The three Control-kept fills added nothing to the tree's count.
    EXPECT_EQ(tree->ControlItemCount(), before + 2 * 10);
}

TEST_F(TreeView, RegressionAFolderRepeatingItsParentsIdDoesNotMakeTheFillEndless)
{
    // Inner repeats its parent's ID P, and blank has an empty ID. The fill must still end, with
    // inner shown once under outer and blank at the top level.
    auto tree = LoadedTree(folder, TreeXml("<Folder ID='P' Name='outer'/><Folder ID='P' Name='inner' ParentID='P'/>"
                                           "<Folder ID='' Name='blank'/>",
                                           ""));
    ui::PopulateControl(*tree, control, true);
    EXPECT_EQ(Lines(control), (std::vector<std::string> { "outer /", "  inner /", "blank /" }));
}

TEST_F(TreeView, AControlKeptObjectIsMadeWhenFirstAskedForAndFromTheTreeAsItIsThen)
{
    auto tree = LoadedTree(folder, TreeXml("<Folder ID='F' Name='Folder'/>",
                                           "<Bookmark ID='K' Name='Kept' ParentID='F' Link='http://kept/'/>"
                                           "<Bookmark ID='C' Name='Changed' Link='http://old/'/>"
                                           "<Bookmark ID='G' Name='Gone' Link='http://gone/'/>"));
    const std::size_t before = tree->ControlItemCount();
    ui::PopulateControl(*tree, control, false, ui::ItemKeeper::Control);
    // ASSERT is used because the item positions used below depend on this exact layout.
    ASSERT_EQ(Lines(control), (std::vector<std::string> { "Folder /", "  Kept -", "Changed -", "Gone -" }));
    QTreeWidgetItem* kept = control.topLevelItem(0)->child(0);
    const std::shared_ptr<BItem> keptObject = ui::TreeItemObject(kept);
    ASSERT_NE(keptObject, nullptr);
    EXPECT_EQ(keptObject->ParentID(), "F");
    // A second request returns the same pointer, and the tree's count is unchanged, so the object
    // lives only in the control.
    EXPECT_EQ(ui::TreeItemObject(kept), keptObject) << "made once";
    EXPECT_EQ(tree->ControlItemCount(), before);

    // An edit, then a reload that frees every element the fill read.
    auto added = std::make_shared<BFolder>();
    added->Action(BAction::Insert);
    added->ID("N");
    added->Name("New");
    // Inserting N changes the tree after the fill. The folder item must still resolve to F
    // afterwards.
    tree->Insert(added);
    auto folderObject = ui::TreeItemObject(control.topLevelItem(0));
    ASSERT_NE(folderObject, nullptr);
    EXPECT_EQ(folderObject->ID(), "F");
    // The reload drops bookmark G and changes C's link, which shows which objects are taken from
    // the tree as it is at the moment they are first asked for.
    tree->ApplyXml(TreeXml("<Folder ID='F' Name='Folder'/>",
                           "<Bookmark ID='C' Name='Changed' Link='http://new/'/>"
                           "<Bookmark ID='K' Name='Kept' ParentID='F' Link='http://kept/'/>"));
    // Kept was made before the reload, so its cached object survives unchanged.
    EXPECT_EQ(ui::TreeItemObject(kept), keptObject);
    // Changed is asked for only now, so its object carries the reloaded link.
    auto changed = std::dynamic_pointer_cast<BBookmark>(ui::TreeItemObject(control.topLevelItem(1)));
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->Link(), "http://new/");
    // Gone has no element after the reload, so no object can be made: TreeItemObject gives null
    // and UserRole holds an empty pointer.
    EXPECT_EQ(ui::TreeItemObject(control.topLevelItem(2)), nullptr);
    EXPECT_FALSE(control.topLevelItem(2)->data(0, Qt::UserRole).value<std::shared_ptr<BItem>>());
}
