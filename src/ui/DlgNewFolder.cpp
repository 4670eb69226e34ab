/*
 * Builds a fixed-layout dialog that asks for a folder name. Whenever the edit changes or OK is
 * pressed, the edit's text is copied into m_Name, and OK is enabled only while that copy is not
 * empty.
 */
#include "ui/DlgNewFolder.h"

#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The name edit of template 7003.
constexpr int IDC_NAME = 7004;

} // namespace

DlgNewFolder::DlgNewFolder(QWidget* parent)
    : ModalDialog(parent)
{
    using enum ui::ControlKind;
    ui::SetUpDialog(*this, IDD, QStringLiteral("New Folder"), 345, 46);
    ui::CreateControls(*this, {
        { Label, "&Name", ui::IDC_STATIC, 6, 7, 19, 8 },
        { Edit, {}, IDC_NAME, 30, 5, 309, 12 },
        { DefPushButton, "OK", ui::IDOK, 117, 24, 50, 14 },
        { PushButton, "Cancel", ui::IDCANCEL, 177, 24, 50, 14 },
    });
    // These lookups must come after CreateControls, since they find the controls by the ids given
    // there.
    m_NameEdit = ui::GetDlgItem<QLineEdit>(*this, IDC_NAME);
    m_Ok = ui::GetDlgItem<QPushButton>(*this, ui::IDOK);

    connect(m_Ok, &QPushButton::clicked, this, &DlgNewFolder::OnOk);
    connect(ui::GetDlgItem<QPushButton>(*this, ui::IDCANCEL), &QPushButton::clicked, this, &DlgNewFolder::reject);
    connect(m_NameEdit, &QLineEdit::textChanged, this, &DlgNewFolder::OnChangeName);
}

int DlgNewFolder::OnInitDialog()
{
    m_NameEdit->setFocus();
    // OK starts disabled because the edit starts empty; OnChangeName enables it as soon as any
    // text is typed.
    m_Ok->setEnabled(false);
    return 1;
}

void DlgNewFolder::UpdateData()
{
    m_Name = m_NameEdit->text().toStdString();
}

void DlgNewFolder::OnChangeName()
{
    UpdateData();
    m_Ok->setEnabled(!m_Name.empty());
}

void DlgNewFolder::OnOk()
{
    UpdateData();
    done(ui::IDOK);
}
