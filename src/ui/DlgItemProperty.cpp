#include "ui/DlgItemProperty.h"

#include "foundation/BBookmark.h"
#include "foundation/BExceptionBase.h"
#include "foundation/BFolder.h"
#include "tree/BTree.h"
#include "ui/DialogUnits.h"
#include "ui/DlgBookmark.h"
#include "ui/DlgFolder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using ui::DialogUnits;

namespace {

constexpr int IDC_NAME = 7004;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

} // namespace

DlgItemProperty::DlgItemProperty(int idd, const QString& title, int height, int buttonsY, BTree& tree,
                                 std::shared_ptr<BItem> item, QWidget* parent)
    : QDialog(parent)
    , m_Tree(tree)
    , m_Item(std::move(item))
{
    setObjectName(QString::number(idd));
    setWindowTitle(title);
    setFont(DialogUnits::DialogFont());
    const DialogUnits units(font());
    setFixedSize(units.MapDialogRect(0, 0, 345, height).size());

    auto* label = new QLabel(QStringLiteral("&Name"), this);
    units.Place(*label, ui::IDC_STATIC, 6, 7, 19, 8);
    m_NameEdit = new QLineEdit(QString::fromStdString(m_Item->Name()), this);
    units.Place(*m_NameEdit, IDC_NAME, 30, 5, 311, 12);
    label->setBuddy(m_NameEdit);
    m_Ok = new QPushButton(QStringLiteral("&OK"), this);
    units.Place(*m_Ok, IDOK, 117, buttonsY, 50, 14);
    m_Ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    units.Place(*cancel, IDCANCEL, 177, buttonsY, 50, 14);

    connect(m_Ok, &QPushButton::clicked, this, &DlgItemProperty::OnOk);
    connect(cancel, &QPushButton::clicked, this, &DlgItemProperty::reject);
    connect(m_NameEdit, &QLineEdit::textChanged, this, &DlgItemProperty::UpdateOk);
}

int DlgItemProperty::DoModal()
{
    return exec();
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
        failure.ReportError(0, 0);
        return;
    }
    done(IDOK);
}

void DlgItemProperty::reject()
{
    done(IDCANCEL);
}

namespace ui {

int ShowItemProperty(BTree& tree, const std::shared_ptr<BItem>& item, QWidget* owner)
{
    if (!item)
        return 0;
    if (auto bookmark = std::dynamic_pointer_cast<BBookmark>(item); bookmark && item->IAm() == "Bookmark")
        return DlgBookmark::Edit(tree, std::move(bookmark), owner);
    if (auto folder = std::dynamic_pointer_cast<BFolder>(item); folder && item->IAm() == "Folder")
        return DlgFolder::Edit(tree, std::move(folder), owner);
    return 0;
}

} // namespace ui
