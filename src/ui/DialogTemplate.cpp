/*
 * Turns a dialog template, a list of DialogControl records, into Qt widgets. SetUpDialog gives the
 * dialog its id, title, font and fixed size. CreateControls then creates each control, places it
 * through DialogUnits measured from the dialog's font, and links each label that has a mnemonic to
 * the control after it. SetUpDialog must therefore run first.
 */
#include "ui/DialogTemplate.h"

#include "ui/DialogUnits.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace ui {
namespace {

// Whether `text` has an "&x" that makes x its mnemonic ("&&" is a plain "&").
bool HasMnemonic(const QString& text)
{
    // Example: "De&scription:" finds "&s" and returns true; "A&&B" skips the pair and returns
    // false; a trailing "&" is never tested because the loop needs a following character.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return true;
        ++i;
    }
    return false;
}

QWidget* CreateControl(QWidget& dialog, const DialogControl& control)
{
    switch (control.Kind) {
    case ControlKind::Label: {
        auto* label = new QLabel(control.Text, &dialog);
        if ((control.Style & kPlainText) != 0)
            label->setTextFormat(Qt::PlainText);
        return label;
    }
    case ControlKind::Icon: {
        auto* icon = new QLabel(&dialog);
        icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return icon;
    }
    case ControlKind::Edit:
        return new QLineEdit(control.Text, &dialog);
    case ControlKind::MultiLineEdit: {
        auto* edit = new QPlainTextEdit(control.Text, &dialog);
        if ((control.Style & kVScroll) != 0)
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setTabChangesFocus(true);
        return edit;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
        return new QPushButton(control.Text, &dialog);
    case ControlKind::TreeView: {
        auto* tree = new QTreeWidget(&dialog);
        tree->setHeaderHidden(true);
        tree->setColumnCount(1);
        tree->setIconSize(QSize(16, 16));
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        // Deep trees scroll sideways instead of eliding their names.
        tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        tree->header()->setStretchLastSection(false);
        return tree;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(&dialog);
        bar->setTextVisible(false);
        return bar;
    }
    }
    return nullptr;
}

} // namespace

void SetUpDialog(QWidget& dialog, int id, const QString& title, int width, int height)
{
    dialog.setObjectName(QString::number(id));
    dialog.setWindowTitle(title);
    dialog.setFont(DialogUnits::DialogFont());
    dialog.setFixedSize(DialogUnits(dialog.font()).MapDialogRect(0, 0, width, height).size());
}

void CreateControls(QWidget& dialog, std::initializer_list<DialogControl> controls)
{
    const DialogUnits units(dialog.font());
    QLabel* pendingBuddy = nullptr;
    for (const DialogControl& control : controls) {
        QWidget* widget = CreateControl(dialog, control);
        if ((control.Style & kHidden) != 0)
            widget->hide();
        units.Place(*widget, control.Id, control.X, control.Y, control.Width, control.Height);
        // Growth comes after Place, so the mapped rectangle acts as a minimum: a 20 x 20 unit icon
        // mapped at bases 6 and 14 to 30 x 35 pixels becomes 32 x 35.
        if (control.Kind == ControlKind::Icon)
            widget->resize(std::max(widget->width(), kIconPixels), std::max(widget->height(), kIconPixels));
        else if (control.Kind == ControlKind::DefPushButton)
            static_cast<QPushButton*>(widget)->setDefault(true);
        // The buddy is whatever control follows the label, of any kind; a label that is the last
        // control keeps none.
        if (pendingBuddy != nullptr)
            pendingBuddy->setBuddy(widget);
        // Only a Label with a mnemonic is remembered, so the buddy is always the very next control
        // and never a later one.
        pendingBuddy = control.Kind == ControlKind::Label && HasMnemonic(control.Text) ? static_cast<QLabel*>(widget) : nullptr;
    }
}

} // namespace ui
