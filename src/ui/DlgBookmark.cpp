#include "ui/DlgBookmark.h"

#include "foundation/BBookmark.h"
#include "ui/DialogUnits.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using ui::DialogUnits;

namespace {

constexpr int IDC_LINK = 7007;
constexpr int IDC_DESCRIPTION = 1005;
constexpr int IDC_CANCEL = 2;

} // namespace

DlgBookmark::DlgBookmark(BTree& tree, std::shared_ptr<BBookmark> item, QWidget* parent)
    : DlgItemProperty(IDD, QStringLiteral("Bookmark Property"), 102, 82, tree, item, parent)
{
    const DialogUnits units(font());
    auto* linkLabel = new QLabel(QStringLiteral("&Link"), this);
    units.Place(*linkLabel, ui::IDC_STATIC, 6, 22, 19, 8);
    m_Link = new QLineEdit(QString::fromStdString(item->Link()), this);
    units.Place(*m_Link, IDC_LINK, 30, 20, 311, 12);
    linkLabel->setBuddy(m_Link);
    auto* descriptionLabel = new QLabel(QStringLiteral("De&scription:"), this);
    units.Place(*descriptionLabel, ui::IDC_STATIC, 5, 37, 39, 8);
    m_Description = new QPlainTextEdit(QString::fromStdString(item->Description()), this);
    m_Description->setTabChangesFocus(true);
    units.Place(*m_Description, IDC_DESCRIPTION, 3, 47, 338, 28);
    descriptionLabel->setBuddy(m_Description);

    // The template's tab order: name, link, description, OK, Cancel.
    setTabOrder(NameEdit(), m_Link);
    setTabOrder(m_Link, m_Description);
    setTabOrder(m_Description, OkButton());
    setTabOrder(OkButton(), ui::GetDlgItem(*this, IDC_CANCEL));

    connect(m_Link, &QLineEdit::textChanged, this, &DlgBookmark::UpdateOk);
    UpdateOk();
}

int DlgBookmark::Edit(BTree& tree, std::shared_ptr<BBookmark> item, QWidget* parent)
{
    DlgBookmark dialog(tree, std::move(item), parent);
    return dialog.DoModal();
}

void DlgBookmark::ReadControls(BItem& item) const
{
    DlgItemProperty::ReadControls(item);
    auto& bookmark = static_cast<BBookmark&>(item);
    bookmark.Link(m_Link->text().toStdString());
    bookmark.Description(m_Description->toPlainText().toStdString());
}

bool DlgBookmark::Complete() const
{
    return DlgItemProperty::Complete() && !m_Link->text().trimmed().isEmpty();
}

void DlgBookmark::showEvent(QShowEvent* event)
{
    DlgItemProperty::showEvent(event);
    // Opened from the closing bookmark menu: come to the front with the focus.
    raise();
    activateWindow();
}
