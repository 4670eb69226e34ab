/*
 * Checks that SetUpDialog and CreateControls turn control lines given in dialog units into Qt
 * widgets. Each control's id becomes its object name and GetDlgItem finds it by that id, its
 * rectangle is mapped through DialogUnits with the dialog font, and the creation order sets the
 * Tab order. Labels take the next control as buddy only when their text carries a real mnemonic.
 * ModalDialog runs its initialisation hook once however often it is shown, and Escape ends DoModal
 * with IDCANCEL.
 */
#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"
#include "ui/ModalDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// The ids of the focusable children of `dialog`, in its tab order.
std::vector<int> TabOrder(QWidget& dialog)
{
    // Starts at the dialog's successor in the focus chain and stops on returning to the dialog. It
    // keeps only direct children that accept Tab focus and reads each id back from the widget's
    // object name.
    std::vector<int> ids;
    for (QWidget* next = dialog.nextInFocusChain(); next != &dialog; next = next->nextInFocusChain())
        if (next->parentWidget() == &dialog && (next->focusPolicy() & Qt::TabFocus) != 0)
            ids.push_back(next->objectName().toInt());
    return ids;
}

} // namespace

TEST(DialogTemplate, BuildsEachLineWithItsIdRectangleAndTabOrder)
{
    using enum ControlKind;
    ModalDialog dialog;
    // 900 becomes the dialog's object name; 200 by 60 are dialog units, which are turned into a
    // fixed pixel size below.
    SetUpDialog(dialog, 900, "Sample", 200, 60);
    CreateControls(dialog, {
        { Label, "&Name", IDC_STATIC, 5, 5, 30, 8 },
        { Edit, "first", 901, 40, 4, 150, 12 },
        { Icon, {}, 902, 5, 20, 10, 10 },
        { Label, "Status", 903, 20, 22, 100, 8, kPlainText },
        { ProgressBar, {}, 904, 130, 22, 60, 8, kHidden },
        { DefPushButton, "OK", IDOK, 40, 40, 50, 14 },
        { PushButton, "Cancel", IDCANCEL, 100, 40, 50, 14 },
    });

    // Converts dialog units with the same font the dialog is given, so the expected rectangles
    // match the built ones.
    const DialogUnits units(DialogUnits::DialogFont());
    EXPECT_EQ(dialog.objectName(), "900");
    EXPECT_EQ(dialog.windowTitle(), "Sample");
    EXPECT_EQ(dialog.font(), DialogUnits::DialogFont());
    EXPECT_EQ(dialog.minimumSize(), units.MapDialogRect(0, 0, 200, 60).size());
    EXPECT_EQ(dialog.maximumSize(), dialog.minimumSize());

    auto* edit = GetDlgItem<QLineEdit>(dialog, 901);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "first");
    EXPECT_EQ(edit->geometry(), units.MapDialogRect(40, 4, 150, 12));
    // The mnemonic in &Name makes the following edit the label's buddy.
    EXPECT_EQ(GetDlgItem<QLabel>(dialog, IDC_STATIC)->buddy(), edit);
    // Smaller than an icon: grows to the icon's size from its corner.
    EXPECT_EQ(GetDlgItem(dialog, 902)->geometry(), QRect(units.MapDialogRect(5, 20, 10, 10).topLeft(), QSize(32, 32)));
    EXPECT_EQ(GetDlgItem<QLabel>(dialog, 903)->textFormat(), Qt::PlainText);
    EXPECT_TRUE(GetDlgItem<QProgressBar>(dialog, 904)->isHidden());
    EXPECT_TRUE(GetDlgItem<QPushButton>(dialog, IDOK)->isDefault());
    EXPECT_FALSE(GetDlgItem<QPushButton>(dialog, IDCANCEL)->isDefault());
    EXPECT_EQ(GetDlgItem<QPushButton>(dialog, 901), nullptr); // not a button
    // Labels, the icon and the progress bar take no Tab focus, which leaves the edit and the two
    // buttons in creation order.
    EXPECT_EQ(TabOrder(dialog), (std::vector<int> { 901, IDOK, IDCANCEL }));
}

TEST(DialogTemplate, OnlyALabelWithAMnemonicTakesTheNextControlAsBuddy)
{
    const struct
    {
        const char* text;
        bool buddy;
    } cases[] = { { "&Name", true }, { "Na&me:", true }, { "Name", false }, { "R&&D", false }, { "R&&&D", true }, { "End&", false } };
    for (const auto& c : cases) {
        QWidget dialog;
        CreateControls(dialog, {
            { ControlKind::Label, c.text, 1, 0, 0, 20, 8 },
            { ControlKind::Edit, {}, 2, 20, 0, 40, 12 },
        });
        EXPECT_EQ(GetDlgItem<QLabel>(dialog, 1)->buddy() != nullptr, c.buddy) << c.text;
    }
}

TEST(ModalDialog, InitialisesOnceAndEscapeClosesWithCancel)
{
    struct Counting : ModalDialog
    {
        int inits = 0;
        int OnInitDialog() override { return ++inits; }
    } dialog;
    // Showing the dialog once runs OnInitDialog; the later DoModal shows it again without
    // repeating the hook.
    dialog.show();
    dialog.hide();
    // Queued with a zero delay so the Escape key arrives only after DoModal's event loop is
    // running.
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL); // shown a second time
    EXPECT_EQ(dialog.inits, 1);
}
