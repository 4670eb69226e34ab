// The property dialogs against the reference service: what they show, how
// they are laid out, and what OK sends.

#include "PropertyTestSupport.h"

#include "foundation/BBookmark.h"
#include "foundation/BFolder.h"
#include "ui/DialogUnits.h"
#include "ui/DlgBookmark.h"
#include "ui/DlgFolder.h"
#include "xml/Document.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace property_test;
using ui::GetDlgItem;

namespace {

class PropertyDialog : public ServiceTree
{
protected:
    template <typename Dialog, typename Item>
    std::unique_ptr<Dialog> Open(const std::shared_ptr<Item>& item)
    {
        // Builds the dialog over the fixture's tree and the given item, then shows it and waits
        // until it is exposed.
        auto dialog = std::make_unique<Dialog>(*tree, item);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
};

} // namespace

TEST_F(PropertyDialog, TheBookmarkDialogShowsTheItemInItsTemplate)
{
    // B2 comes from kServiceTree: its escaped ampersand and encoded line break must arrive decoded
    // in the edits.
    auto dialog = Open<DlgBookmark>(Bookmark("B2"));
    EXPECT_EQ(dialog->windowTitle(), "Bookmark Property");
    // The object name holds the template's number as a decimal string.
    EXPECT_EQ(dialog->objectName(), "7005");
    EXPECT_EQ(Item<QLineEdit>(*dialog, 7004)->text(), "Radio & more");
    EXPECT_EQ(Item<QLineEdit>(*dialog, 7007)->text(), "http://radio/");
    EXPECT_EQ(Item<QPlainTextEdit>(*dialog, 1005)->toPlainText(), "Live\nand loud");
    EXPECT_EQ(Item<QPushButton>(*dialog, 1)->text(), "&OK");
    EXPECT_EQ(Item<QPushButton>(*dialog, 2)->text(), "&Cancel");
    std::vector<QString> labels;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        labels.push_back(label->text());
    EXPECT_EQ(labels, (std::vector<QString> { "&Name", "&Link", "De&scription:" }));

    const ui::DialogUnits units(dialog->font());
    // Template sizes are in dialog units, converted through the dialog's font; the bookmark
    // template is 345 by 102 units.
    EXPECT_EQ(dialog->size(), units.MapDialogRect(0, 0, 345, 102).size());
    const std::map<int, QRect> rects { { 7004, units.MapDialogRect(30, 5, 311, 12) },
                                       { 7007, units.MapDialogRect(30, 20, 311, 12) },
                                       { 1005, units.MapDialogRect(3, 47, 338, 28) },
                                       { 1, units.MapDialogRect(117, 82, 50, 14) },
                                       { 2, units.MapDialogRect(177, 82, 50, 14) } };
    for (const auto& [id, rect] : rects)
        EXPECT_EQ(Item(*dialog, id)->geometry(), rect) << id;

    // Tab goes name, link, description, OK, Cancel.
    std::vector<QString> order;
    QWidget* at = Item(*dialog, 7004);
    // Starting at the name edit, this takes five steps along the focus chain, skipping widgets
    // whose policy is NoFocus.
    for (int step = 0; step < 5; ++step, at = at->nextInFocusChain()) {
        while (at->focusPolicy() == Qt::NoFocus)
            at = at->nextInFocusChain();
        order.push_back(at->objectName());
    }
    EXPECT_EQ(order, (std::vector<QString> { "7004", "7007", "1005", "1", "2" }));
}

TEST_F(PropertyDialog, TheFolderDialogShowsTheNameInItsTemplate)
{
    auto dialog = Open<DlgFolder>(Folder("F1"));
    EXPECT_EQ(dialog->windowTitle(), "Folder Property");
    EXPECT_EQ(dialog->objectName(), "7009");
    EXPECT_EQ(Item<QLineEdit>(*dialog, 7004)->text(), "News");
    // The folder template has no link edit.
    EXPECT_EQ(GetDlgItem(*dialog, 7007), nullptr);
    const ui::DialogUnits units(dialog->font());
    EXPECT_EQ(dialog->size(), units.MapDialogRect(0, 0, 345, 41).size());
    EXPECT_EQ(Item(*dialog, 7004)->geometry(), units.MapDialogRect(30, 5, 311, 12));
    EXPECT_EQ(Item(*dialog, 1)->geometry(), units.MapDialogRect(117, 23, 50, 14));
    EXPECT_EQ(Item(*dialog, 2)->geometry(), units.MapDialogRect(177, 23, 50, 14));
}

TEST_F(PropertyDialog, OkWritesTheEditsToTheTreeTheFileAndTheService)
{
    auto bookmark = Open<DlgBookmark>(Bookmark("B2"));
    SetText(*bookmark, 7004, "Radio 4");
    SetText(*bookmark, 7007, "http://radio4/");
    Item<QPlainTextEdit>(*bookmark, 1005)->setPlainText("Talk");
    Click(*bookmark, 1);
    EXPECT_EQ(bookmark->result(), 1);

    auto folder = Open<DlgFolder>(Folder("F1"));
    SetText(*folder, 7004, "Headlines");
    Click(*folder, 1);
    EXPECT_EQ(folder->result(), 1);

    // Outline sorts its lines, so this list is in sorted order: B2 now shows "Radio 4" with
    // "Talk", and F1 shows "Headlines".
    const std::vector<std::string> expected { "Bookmark B1 Zeta http://zeta/ ''", "Bookmark B2 Radio 4 in F1 http://radio4/ 'Talk'",
                                              "Bookmark B3 Paper in F1 http://paper/ ''", "Folder F1 Headlines",
                                              "Folder F2 Empty" };
    // The same edits must appear in the in-memory tree, the saved file and the service's copy.
    EXPECT_EQ(Outline(tree->GetDOM()->Xml()), expected);
    EXPECT_EQ(Outline(client.Read("BookmarkTree.xml")), expected);
    EXPECT_EQ(ServiceOutline(), expected);
}

TEST_F(PropertyDialog, AnUnchangedItemOrCancelSendsNothing)
{
    const int uploads = service.RequestCount("UploadTree");
    const std::string file = client.Read("BookmarkTree.xml");
    // Button 1 is OK with the name retyped unchanged; button 2 is Cancel with a changed name.
    // Neither may upload anything or write the file.
    for (int button : { 1, 2 }) {
        auto bookmark = Open<DlgBookmark>(Bookmark("B2"));
        SetText(*bookmark, 7004, button == 1 ? "Radio & more" : "Not kept");
        Click(*bookmark, button);
        EXPECT_EQ(bookmark->result(), button);
        auto folder = Open<DlgFolder>(Folder("F1"));
        Click(*folder, button);
        EXPECT_EQ(folder->result(), button);
    }
    EXPECT_EQ(service.RequestCount("UploadTree"), uploads);
    EXPECT_EQ(client.Read("BookmarkTree.xml"), file);
    EXPECT_FALSE(client.Exists("ReceiptTree.xml"));
}

TEST_F(PropertyDialog, OkWaitsForANameAndALink)
{
    auto bookmark = Open<DlgBookmark>(Bookmark("B2"));
    auto* ok = Item<QPushButton>(*bookmark, 1);
    for (int id : { 7004, 7007 }) {
        const QString before = Item<QLineEdit>(*bookmark, id)->text();
        // A name or link of only spaces disables OK, just as an empty one does.
        SetText(*bookmark, id, "  ");
        EXPECT_FALSE(ok->isEnabled()) << id;
        SetText(*bookmark, id, before);
        EXPECT_TRUE(ok->isEnabled()) << id;
    }
    auto folder = Open<DlgFolder>(Folder("F1"));
    // Empty text takes SetText's Delete-key path.
    SetText(*folder, 7004, "");
    EXPECT_FALSE(Item<QPushButton>(*folder, 1)->isEnabled());
}

TEST_F(PropertyDialog, AFailedSendIsShownTheDialogStaysOpenAndOkAgainSendsIt)
{
    auto dialog = Open<DlgBookmark>(Bookmark("B2"));
    SetText(*dialog, 7004, "Renamed while down");
    service.Stop();
    QString shown;
    // The next message box is answered with OK; the dialog is passed on as `besides`.
    AnswerNextBox(&shown, QMessageBox::Ok, dialog.get());
    Click(*dialog, 1);
    EXPECT_TRUE(shown.startsWith("Unable to send the receipt")) << shown.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    // The unsent edit is kept in ReceiptTree.xml.
    EXPECT_NE(client.Read("ReceiptTree.xml").find("Renamed while down"), std::string::npos);

    service.Start();
    Click(*dialog, 1);
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_FALSE(dialog->isVisible());
    // In the sorted outline, index 1 is B2.
    EXPECT_EQ(ServiceOutline().at(1), "Bookmark B2 Renamed while down in F1 http://radio/ 'Live\nand loud'");
}

TEST_F(PropertyDialog, ShowItemPropertyOpensTheDialogOfTheItemsKind)
{
    // A null item returns 0 and opens no dialog.
    EXPECT_EQ(ui::ShowItemProperty(*tree, nullptr), 0);
    const struct
    {
        std::shared_ptr<BItem> item;
        const char* title;
        int button;
    } cases[] = {
        { Bookmark("B1"), "Bookmark Property", 1 },
        { Folder("F2"), "Folder Property", 2 },
    };
    for (const auto& c : cases) {
        QString title;
        WhenModalOpens([&](QWidget& dialog) {
            title = dialog.windowTitle();
            // Clicks the given button inside the modal dialog; ShowItemProperty returns that
            // button's id.
            Click(dialog, c.button);
        });
        EXPECT_EQ(ui::ShowItemProperty(*tree, c.item), c.button);
        EXPECT_EQ(title, c.title);
    }
}

// Writes both dialogs to $LARKSPUR_SHOTS_DIR when it is set.
TEST_F(PropertyDialog, RendersBothDialogsToPng)
{
    const char* shots = std::getenv("LARKSPUR_SHOTS_DIR");
    auto bookmark = Open<DlgBookmark>(Bookmark("B2"));
    auto folder = Open<DlgFolder>(Folder("F1"));
    for (auto [widget, name] : { std::pair<QWidget*, const char*> { bookmark.get(), "bookmark-property" },
                                 std::pair<QWidget*, const char*> { folder.get(), "folder-property" } }) {
        const QImage image = testing_support::Render(*widget);
        // The image size is the widget size in device pixels.
        EXPECT_EQ(image.size(), widget->size() * image.devicePixelRatio());
        if (shots != nullptr) {
            EXPECT_TRUE(image.save(QString("%1/%2.png").arg(shots, name))) << shots;
        }
    }
}
