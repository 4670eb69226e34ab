/*
 * Holds what the bookmark and folder property dialogs share, plus the function that picks one for
 * an item. The constructor lays out the template with the name row and OK/Cancel. Subclasses add
 * their own rows and override ReadControls and Complete, which UpdateOk and OnOk call virtually.
 * OK copies the controls into the item, applies a change with BTree::Update and then saves,
 * closing with 1 only when no BExceptionBase was thrown.
 */
#include "ui/DlgItemProperty.h"

#include "foundation/BBookmark.h"
#include "foundation/BExceptionBase.h"
#include "foundation/BFolder.h"
#include "tree/BTree.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"
#include "ui/DlgBookmark.h"
#include "ui/DlgFolder.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int IDC_NAME = 7004;

} // namespace

DlgItemProperty::DlgItemProperty(int idd, const QString& title, int height, int buttonsY, BTree& tree,
                                 std::shared_ptr<BItem> item, QWidget* parent)
    : ModalDialog(parent)
    , m_Tree(tree)
    , m_Item(std::move(item))
{
    using enum ui::ControlKind;
    ui::SetUpDialog(*this, idd, title, 345, height);
    ui::CreateControls(*this, {
        { Label, "&Name", ui::IDC_STATIC, 6, 7, 19, 8 },
        { Edit, QString::fromStdString(m_Item->Name()), IDC_NAME, 30, 5, 311, 12 },
        { DefPushButton, "&OK", ui::IDOK, 117, buttonsY, 50, 14 },
        { PushButton, "&Cancel", ui::IDCANCEL, 177, buttonsY, 50, 14 },
    });
    m_NameEdit = ui::GetDlgItem<QLineEdit>(*this, IDC_NAME);
    m_Ok = ui::GetDlgItem<QPushButton>(*this, ui::IDOK);

    connect(m_Ok, &QPushButton::clicked, this, &DlgItemProperty::OnOk);
    connect(ui::GetDlgItem<QPushButton>(*this, ui::IDCANCEL), &QPushButton::clicked, this, &DlgItemProperty::reject);
    // Each subclass constructor calls UpdateOk itself, because while the base is being built a
    // virtual call to Complete would reach only this class's version.
    connect(m_NameEdit, &QLineEdit::textChanged, this, &DlgItemProperty::UpdateOk);
}

void DlgItemProperty::ReadControls(BItem& item) const
{
    item.Name(m_NameEdit->text().toStdString());
}

bool DlgItemProperty::Complete() const
{
    return !m_NameEdit->text().trimmed().isEmpty();
}

void DlgItemProperty::UpdateOk()
{
    m_Ok->setEnabled(Complete());
}

void DlgItemProperty::OnOk()
{
    if (!Complete())
        return;
    try {
        ReadControls(*m_Item);
        // An unchanged item skips Update, but m_Unsent still retries a save that failed on an
        // earlier OK.
        if (m_Item->IsChanged()) {
            // Update empties the item's changes once they are in the receipt
            // and the tree; from then on only the save is outstanding.
            m_Tree.Update(m_Item);
            m_Unsent = true;
        }
        if (m_Unsent) {
            m_Tree.SaveTreeChanges();
            m_Unsent = false;
        }
    } catch (const BExceptionBase& failure) {
        // Returning before done keeps the dialog open with the edits in place.
        failure.ReportError(0, 0);
        return;
    }
    done(ui::IDOK);
}

namespace ui {
namespace {

// Runs the property dialog `Dialog` for `item` over `owner`; returns 1 (OK) or 2 (Cancel).
template <typename Dialog, typename Item>
int RunProperty(BTree& tree, std::shared_ptr<Item> item, QWidget* owner)
{
    Dialog dialog(tree, std::move(item), owner);
    return dialog.DoModal();
}

} // namespace

int ShowItemProperty(BTree& tree, const std::shared_ptr<BItem>& item, QWidget* owner)
{
    if (!item)
        return 0;
    // The dynamic type and IAm must both agree: an object that is a BBookmark but reports another
    // kind opens nothing and returns 0.
    if (auto bookmark = std::dynamic_pointer_cast<BBookmark>(item); bookmark && item->IAm() == "Bookmark")
        return RunProperty<DlgBookmark>(tree, std::move(bookmark), owner);
    if (auto folder = std::dynamic_pointer_cast<BFolder>(item); folder && item->IAm() == "Folder")
        return RunProperty<DlgFolder>(tree, std::move(folder), owner);
    return 0;
}

} // namespace ui
