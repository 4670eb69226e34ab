/*
 * Drives the add-bookmark and new-folder dialogs as a user would, against a test service reached
 * by a signed-in client. Before each test the fixture uploads a tree of three folders (Papers
 * inside Work, Home at the root) and loads it into a BTree. Open then shows a DlgAddBookmark for
 * one page, and controls are reached by their numeric dialog IDs through GetDlgItem. Results are
 * checked in three places: the tree's DOM, a fresh download from the service, and the files the
 * client writes. Outline reduces each of them to kinds, names and parents. The stored CreateIn
 * setting decides whether the dialog opens expanded, and OK writes it back.
 */
#include "UiTestSupport.h"

#include "foundation/BConfig.h"
#include "foundation/BItem.h"
#include "service/CZizuzuzuZavurirT.h"
#include "support/SignedInClient.h"
#include "tree/BTree.h"
#include "ui/DialogUnits.h"
#include "ui/DlgAddBookmark.h"
#include "ui/DlgNewFolder.h"
#include "ui/TreeControl.h"
#include "xml/Document.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

using testing_support::WhenModalOpens;
using ui::GetDlgItem;

namespace {

// Casts to the requested widget type. A missing control, or one of another type, fails the
// expectation with the ID and returns nullptr.
template <typename Control = QWidget>
Control* Item(const QWidget& dialog, int id)
{
    auto* control = qobject_cast<Control*>(GetDlgItem(dialog, id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

void Click(const QWidget& dialog, int id)
{
    // A real mouse click, so the button's enabled state and signals behave as they do for a user.
    QTest::mouseClick(Item<QPushButton>(dialog, id), Qt::LeftButton);
}

void StoreCreateIn(const std::string& value)
{
    BConfig config;
    config.LastSetting("CreateIn");
    config.LastSetting("CreateIn", value);
    // Saved so that the next dialog, which reads the setting itself, sees this value.
    config.Save();
}

std::string StoredCreateIn()
{
    // A fresh BConfig shows what was saved, for example by the dialog's OK.
    return BConfig().LastSetting("CreateIn");
}

// Every item of a tree document as "Kind Name parent=ParentName", so that
// generated IDs do not show.
std::vector<std::string> Outline(const std::string& treeXml)
{
    xml::Document doc;
    EXPECT_TRUE(doc.LoadXml(treeXml)) << treeXml;
    // Folder IDs are mapped to names first so that parents print by name. A ParentID naming no
    // folder prints as an empty name.
    std::map<std::string, std::string> folderNames;
    for (const xml::Node& folder : doc.SelectNodes("/BookmarkTree/Folders/Folder"))
        folderNames[folder.AttributeText("ID")] = folder.AttributeText("Name");
    std::vector<std::string> lines;
    // Folders are listed before bookmarks, each in document order, so expected lists put new
    // folders after the uploaded ones and bookmarks last.
    for (const char* path : { "/BookmarkTree/Folders/Folder", "/BookmarkTree/Bookmarks/Bookmark" }) {
        for (const xml::Node& element : doc.SelectNodes(path)) {
            std::string line = element.Name() + " " + element.AttributeText("Name");
            if (element.HasAttribute("ParentID"))
                line += " in " + folderNames[element.AttributeText("ParentID")];
            // Bookmarks also show their link and a quoted description, so an empty description
            // appears as ''.
            if (element.Name() == "Bookmark")
                line += " " + element.AttributeText("Link") + " '" + element.AttributeText("Description") + "'";
            lines.push_back(line);
        }
    }
    return lines;
}

class AddBookmarkDialog : public testing_support::SignedInClient
{
protected:
    BTree tree;

    void SetUp() override
    {
        SignedInClient::SetUp();
        // The tree goes straight to the service, and RetriveTree then loads it, so every test
        // starts from the same three folders. A result of 0 is success.
        CZizuzuzuZavurirT proxy(service.Url());
        CZizuzuzuZavurirT::String result;
        ASSERT_EQ(proxy.UploadTree(token,
                                   "<BookmarkTree LastUpdate=\"2026-01-02 03:04:05\"><Folders>"
                                   "<Folder ID=\"W\" Name=\"Work\" UIOrder=\"1\"/>"
                                   "<Folder ID=\"P\" Name=\"Papers\" ParentID=\"W\" UIOrder=\"1\"/>"
                                   "<Folder ID=\"H\" Name=\"Home\" UIOrder=\"2\"/>"
                                   "</Folders><Bookmarks/></BookmarkTree>",
                                   result),
                  0);
        tree.RetriveTree();
    }

    // A dialog for the page, shown (which initialises it) but not modal, so
    // that the test drives it from outside.
    std::unique_ptr<DlgAddBookmark> Open(const std::string& name = "Example page")
    {
        // Tree, link and name are all set before show, since showing is what initialises the
        // dialog.
        auto dialog = std::make_unique<DlgAddBookmark>();
        dialog->SetTree(tree);
        dialog->SetLink("https://example.org/page");
        dialog->SetName(name);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    QTreeWidgetItem* FolderItem(const DlgAddBookmark& dialog, const QString& name)
    {
        // Searches the whole folder tree control (7002) by exact text. Expecting one match guards
        // against repeated names, and value(0) gives nullptr when nothing matches.
        auto found = Item<QTreeWidget>(dialog, 7002)->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.value(0);
    }

    std::vector<std::string> ServiceOutline()
    {
        // Downloads a fresh copy, so only what actually reached the service shows. value_or("")
        // turns a missing text into an empty string, which then fails to parse in Outline.
        CZizuzuzuZavurirT proxy(service.Url());
        CZizuzuzuZavurirT::String text;
        CZizuzuzuZavurirT::String result;
        EXPECT_EQ(proxy.DownloadTree(token, text, result), 0);
        return Outline(text.value_or(""));
    }
};

// Position, size and visibility of the dialog and each control.
std::map<std::string, std::pair<QRect, bool>> Layout(const QWidget& dialog)
{
    // The dialog is recorded at the origin with its size. Each direct child is recorded by object
    // name with its geometry and its visibility relative to the dialog, so two layouts are equal
    // only if nothing moved, resized, appeared or disappeared.
    std::map<std::string, std::pair<QRect, bool>> layout { { "dialog", { QRect(QPoint(), dialog.size()), true } } };
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        layout[child->objectName().toStdString()] = { child->geometry(), child->isVisibleTo(&dialog) };
    return layout;
}

} // namespace

TEST_F(AddBookmarkDialog, HasEveryControlOfItsTemplateWithItsText)
{
    // "1" makes the dialog open expanded, so the folder tree and description controls are laid out
    // and visible.
    StoreCreateIn("1");
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "Add to Bookmarks");
    const std::map<int, QString> texts { { 7001, "&Create in <<" }, { 1, "OK" }, { 2, "Cancel" }, { 7006, "New &Folder..." } };
    for (const auto& [id, text] : texts)
        EXPECT_EQ(Item<QPushButton>(*dialog, id)->text(), text) << id;
    EXPECT_EQ(Item<QLabel>(*dialog, 1012)->text(), "De&scription:");
    EXPECT_EQ(Item<QLabel>(*dialog, ui::IDC_STATIC)->text(), "&Name");
    EXPECT_EQ(Item<QLineEdit>(*dialog, 7004)->text(), "Example page");
    EXPECT_TRUE(Item<QLineEdit>(*dialog, 7004)->hasFocus());
    EXPECT_NE(Item<QPlainTextEdit>(*dialog, 1005), nullptr);

    // Laid out from dialog units: the tree keeps the template's proportions.
    const ui::DialogUnits units(dialog->font());
    EXPECT_EQ(Item(*dialog, 7002)->geometry(), units.MapDialogRect(3, 64, 337, 215));
    EXPECT_EQ(dialog->size(), units.MapDialogRect(0, 0, 345, 305).size());

    auto* folders = Item<QTreeWidget>(*dialog, 7002);
    // Only Work and Home are top level; Papers hangs under Work as in the uploaded tree.
    EXPECT_EQ(folders->topLevelItemCount(), 2);
    EXPECT_EQ(FolderItem(*dialog, "Papers")->parent(), FolderItem(*dialog, "Work"));
}

TEST_F(AddBookmarkDialog, CreateInOtherThanOneOpensCollapsedAndOkStoresZero)
{
    // "absent" skips storing, so the dialog reads the setting as the fixture left it. Only the
    // exact text "1" expands the dialog: "1 " with a trailing space does not. Each OK stores "0",
    // and the next value overwrites it.
    for (const char* value : { "absent", "", "0", "yes", "1 " }) {
        if (std::string(value) != "absent")
            StoreCreateIn(value);
        auto dialog = Open(std::string("Page ") + value);
        EXPECT_EQ(dialog->Expanded(), 0) << value;
        EXPECT_EQ(Item<QPushButton>(*dialog, 7001)->text(), "&Create in >>") << value;
        // Collapsed, the New Folder button, the folder tree, the description label and the
        // description box are all hidden.
        for (int id : { 7006, 7002, 1012, 1005 })
            EXPECT_FALSE(Item(*dialog, id)->isVisible()) << value << " " << id;
        Click(*dialog, 1);
        // Result 1 is OK, just as 2 is Cancel in the tests below.
        EXPECT_EQ(dialog->result(), 1) << value;
        EXPECT_EQ(StoredCreateIn(), "0") << value;
    }

    StoreCreateIn("1");
    auto dialog = Open();
    EXPECT_EQ(Item<QPushButton>(*dialog, 7001)->text(), "&Create in <<");
    Click(*dialog, 1);
    EXPECT_EQ(StoredCreateIn(), "1");
}

TEST_F(AddBookmarkDialog, TogglingTwiceRestoresEveryPositionExactly)
{
    for (const char* start : { "0", "1" }) {
        StoreCreateIn(start);
        auto dialog = Open();
        const auto before = Layout(*dialog);
        const QPoint ok = Item(*dialog, 1)->pos();
        const int height = dialog->height();
        Click(*dialog, 7001);
        // way is the direction of the move. Collapsing from "1" moves OK and Cancel up and shrinks
        // the dialog by 455 pixels; expanding from "0" moves them down and grows it by the same
        // amount.
        const int way = std::string(start) == "1" ? -1 : 1;
        EXPECT_EQ(Item(*dialog, 1)->pos(), ok + QPoint(0, way * 455)) << start;
        EXPECT_EQ(Item(*dialog, 2)->pos().y(), before.at("2").first.y() + way * 455) << start;
        EXPECT_EQ(dialog->height(), height + way * 455) << start;
        Click(*dialog, 7001);
        // The whole layout is compared, not just the buttons, so a drift in any control after two
        // toggles fails.
        EXPECT_EQ(Layout(*dialog), before) << start;
        Click(*dialog, 2);
        EXPECT_EQ(dialog->result(), 2);
    }
}

TEST_F(AddBookmarkDialog, ABookmarkAddedCollapsedLandsAtTheRootAlthoughAFolderIsSelected)
{
    StoreCreateIn("0");
    auto dialog = Open("Filed at the root");
    // The folder is selected while collapsed, when the tree is hidden; the bookmark must still go
    // to the root.
    Item<QTreeWidget>(*dialog, 7002)->setCurrentItem(FolderItem(*dialog, "Papers"));
    Click(*dialog, 1);
    ASSERT_EQ(dialog->result(), 1);
    const std::vector<std::string> expected { "Folder Work", "Folder Papers in Work", "Folder Home",
                                              "Bookmark Filed at the root https://example.org/page ''" };
    EXPECT_EQ(Outline(tree.GetDOM()->Xml()), expected);
    EXPECT_EQ(ServiceOutline(), expected);
}

TEST_F(AddBookmarkDialog, ANewFolderGoesUnderTheSelectedFolderSelectedAndTakesTheBookmarkToTheService)
{
    StoreCreateIn("1");
    auto dialog = Open("Filed in a new folder");
    QTreeWidgetItem* work = FolderItem(*dialog, "Work");
    Item<QTreeWidget>(*dialog, 7002)->setCurrentItem(work);
    Item<QPlainTextEdit>(*dialog, 1005)->setPlainText("Read later");

    // The handler is registered before the click, because clicking New Folder opens a modal
    // dialog. The handler types the name and presses OK inside that dialog.
    WhenModalOpens([](QWidget& ask) {
        EXPECT_EQ(ask.windowTitle(), "New Folder");
        QTest::keyClicks(Item<QLineEdit>(ask, 7004), "Drafts");
        QTest::mouseClick(Item<QPushButton>(ask, 1), Qt::LeftButton);
    });
    Click(*dialog, 7006);

    // Work already holds Papers, so the new folder is its second child.
    ASSERT_EQ(work->childCount(), 2);
    QTreeWidgetItem* drafts = work->child(1);
    EXPECT_EQ(drafts->text(0), "Drafts");
    EXPECT_EQ(drafts->data(0, ui::TreeControlItem::ImageRole).toInt(), ui::TreeControlItem::FolderImage);
    EXPECT_EQ(Item<QTreeWidget>(*dialog, 7002)->currentItem(), drafts);
    EXPECT_TRUE(drafts->isSelected());
    // W is Work's ID in the uploaded tree.
    EXPECT_EQ(ui::TreeItemObject(drafts)->ParentID(), "W");
    // Still only the three uploaded folders on the service.
    EXPECT_EQ(ServiceOutline().size(), 3u) << "nothing is saved before OK";

    Click(*dialog, 1);
    ASSERT_EQ(dialog->result(), 1);
    const std::vector<std::string> expected { "Folder Work", "Folder Papers in Work", "Folder Home", "Folder Drafts in Work",
                                              "Bookmark Filed in a new folder in Drafts https://example.org/page 'Read later'" };
    EXPECT_EQ(ServiceOutline(), expected);
    // The tree file the client saved matches what the service holds.
    EXPECT_EQ(Outline(client.Read("BookmarkTree.xml")), expected);
    EXPECT_EQ(StoredCreateIn(), "1");
}

TEST_F(AddBookmarkDialog, CancellingANewFolderAddsNothing)
{
    StoreCreateIn("1");
    auto dialog = Open();
    WhenModalOpens([](QWidget& ask) {
        QTest::keyClicks(Item<QLineEdit>(ask, 7004), "Never");
        // Button 2 is Cancel, so the typed name must be discarded.
        QTest::mouseClick(Item<QPushButton>(ask, 2), Qt::LeftButton);
    });
    Click(*dialog, 7006);
    EXPECT_EQ(Item<QTreeWidget>(*dialog, 7002)->findItems("Never", Qt::MatchExactly | Qt::MatchRecursive).size(), 0);
    // Still only the three uploaded folders in the local DOM.
    EXPECT_EQ(Outline(tree.GetDOM()->Xml()).size(), 3u);
}

TEST_F(AddBookmarkDialog, AFailingSaveShowsTheErrorAndKeepsTheDialogOpenWithNothingLost)
{
    StoreCreateIn("0");
    auto dialog = Open("Saved while the service is down");
    // With the service stopped, the save that OK triggers fails.
    service.Stop();
    QString shown;
    WhenModalOpens(
        [&shown](QWidget& box) {
            // Only a QMessageBox is answered; any other modal widget is left alone.
            if (auto* message = qobject_cast<QMessageBox*>(&box)) {
                shown = message->text();
                message->accept();
            }
        },
        dialog.get());
    Click(*dialog, 1);
    EXPECT_TRUE(shown.startsWith("Unable to send the receipt")) << shown.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    // A result of 0 is neither OK nor Cancel: the dialog did not close.
    EXPECT_EQ(dialog->result(), 0);
    // Both the receipt file and the tree file already hold the bookmark, so the failed send loses
    // nothing.
    EXPECT_NE(client.Read("ReceiptTree.xml").find("Saved while the service is down"), std::string::npos);
    EXPECT_NE(client.Read("BookmarkTree.xml").find("Saved while the service is down"), std::string::npos);

    service.Start();
    // After the restart, SaveTreeChanges sends what was kept. The bookmark is the last line
    // because Outline lists bookmarks after folders.
    tree.SaveTreeChanges();
    EXPECT_EQ(ServiceOutline().back(), "Bookmark Saved while the service is down https://example.org/page ''");
}

TEST(NewFolderDialog, OkFollowsWhetherTheNameIsEmpty)
{
    DlgNewFolder dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "New Folder");
    auto* ok = Item<QPushButton>(dialog, 1);
    auto* name = Item<QLineEdit>(dialog, 7004);
    EXPECT_TRUE(name->hasFocus());
    // OK is disabled while the name is empty. One typed letter enables it and Backspace disables
    // it again.
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClick(name, Qt::Key_A);
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(name, "Trips");
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.GetFodlerName(), "Trips");
}

TEST_F(AddBookmarkDialog, TheCollapsedFormLinesUpWithTheNewFolderDialog)
{
    StoreCreateIn("0");
    auto dialog = Open();
    DlgNewFolder ask;
    const ui::DialogUnits units(dialog->font());
    EXPECT_EQ(units.BaseY(), 14); // the unit the 455-pixel moves were drawn for
    for (int id : { 1, 2 })
        EXPECT_EQ(Item(*dialog, id)->geometry(), Item(ask, id)->geometry()) << id;
    EXPECT_LT(Item(*dialog, 7004)->geometry().bottom(), Item(*dialog, 1)->geometry().top());
    // The heights must agree within 2 pixels.
    EXPECT_NEAR(dialog->height(), ask.height(), 2);
}

// Renders each form of both dialogs, with a few nested folders; writes the
// PNGs to $LARKSPUR_SHOTS_DIR when it is set, for a reviewer to look at.
TEST_F(AddBookmarkDialog, RendersEveryFormToPng)
{
    // Null when unset; the images are still rendered and checked, just not saved.
    const char* shots = std::getenv("LARKSPUR_SHOTS_DIR");
    for (const char* form : { "collapsed", "expanded" }) {
        StoreCreateIn(std::string(form) == "expanded" ? "1" : "0");
        auto dialog = Open("Larkspur - bookmarks everywhere");
        Item<QPlainTextEdit>(*dialog, 1005)->setPlainText("Filed from the demo page.");
        auto* folders = Item<QTreeWidget>(*dialog, 7002);
        folders->expandAll();
        folders->setCurrentItem(FolderItem(*dialog, "Papers"));
        const QImage image = testing_support::Render(*dialog);
        // Render gives device pixels, so a 2× display doubles each side.
        EXPECT_EQ(image.size(), dialog->size() * image.devicePixelRatio());
        if (shots != nullptr) {
            EXPECT_TRUE(image.save(QString("%1/add-bookmark-%2.png").arg(shots, form))) << shots;
        }
    }
    // The new-folder dialog is rendered with a name typed in, so its OK is enabled.
    DlgNewFolder ask;
    ask.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ask));
    QTest::keyClicks(Item<QLineEdit>(ask, 7004), "Drafts");
    const QImage image = testing_support::Render(ask);
    EXPECT_FALSE(image.isNull());
    if (shots != nullptr) {
        EXPECT_TRUE(image.save(QString("%1/new-folder.png").arg(shots))) << shots;
    }
}
