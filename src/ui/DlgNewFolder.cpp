#include "ui/DlgNewFolder.h"

#include "ui/DialogUnits.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using ui::DialogUnits;

DlgNewFolder::DlgNewFolder(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("New Folder"));
    setFont(DialogUnits::DialogFont());
    const DialogUnits units(font());
    setFixedSize(units.MapDialogRect(0, 0, 345, 46).size());

    auto* label = new QLabel(QStringLiteral("&Name"), this);
    units.Place(*label, ui::IDC_STATIC, 6, 7, 19, 8);
    m_NameEdit = new QLineEdit(this);
    units.Place(*m_NameEdit, 7004, 30, 5, 309, 12);
    label->setBuddy(m_NameEdit);
    m_Ok = new QPushButton(QStringLiteral("OK"), this);
    units.Place(*m_Ok, 1, 117, 24, 50, 14);
    m_Ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    units.Place(*cancel, 2, 177, 24, 50, 14);

    connect(m_Ok, &QPushButton::clicked, this, &DlgNewFolder::OnOk);
    connect(cancel, &QPushButton::clicked, this, &DlgNewFolder::reject);
    connect(m_NameEdit, &QLineEdit::textChanged, this, &DlgNewFolder::OnChangeName);
}

int DlgNewFolder::DoModal()
{
    return exec();
}

int DlgNewFolder::OnInitDialog()
{
    m_NameEdit->setFocus();
    m_Ok->setEnabled(false);
    return 1;
}

void DlgNewFolder::showEvent(QShowEvent* event)
{
    if (!m_Initialised) {
        m_Initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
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
    done(1);
}

void DlgNewFolder::reject()
{
    done(2);
}
