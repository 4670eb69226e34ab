/*
 * Builds the bookmark property dialog on top of the shared name row and OK/Cancel. It adds link
 * and description edits filled from the bookmark and chains them into the tab order. It extends
 * the shared checks, so OK also needs a non-blank link, and OK writes the link and description
 * into the bookmark after the name.
 */
#include "ui/DlgBookmark.h"

#include "foundation/BBookmark.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr int IDC_LINK = 7007;
constexpr int IDC_DESCRIPTION = 1005;

} // namespace

DlgBookmark::DlgBookmark(BTree& tree, std::shared_ptr<BBookmark> item, QWidget* parent)
    : DlgItemProperty(IDD, QStringLiteral("Bookmark Property"), 102, 82, tree, item, parent)
{
    using enum ui::ControlKind;
    ui::CreateControls(*this, {
        { Label, "&Link", ui::IDC_STATIC, 6, 22, 19, 8 },
        { Edit, QString::fromStdString(item->Link()), IDC_LINK, 30, 20, 311, 12 },
        { Label, "De&scription:", ui::IDC_STATIC, 5, 37, 39, 8 },
        { MultiLineEdit, QString::fromStdString(item->Description()), IDC_DESCRIPTION, 3, 47, 338, 28 },
    });
    m_Link = ui::GetDlgItem<QLineEdit>(*this, IDC_LINK);
    m_Description = ui::GetDlgItem<QPlainTextEdit>(*this, IDC_DESCRIPTION);

    // The template's tab order: name, link, description, OK, Cancel.
    setTabOrder(NameEdit(), m_Link);
    setTabOrder(m_Link, m_Description);
    setTabOrder(m_Description, OkButton());
    setTabOrder(OkButton(), ui::GetDlgItem(*this, ui::IDCANCEL));

    // The connection greys OK whenever the link becomes blank; the call after it sets OK for the
    // texts put in before the connection existed.
    connect(m_Link, &QLineEdit::textChanged, this, &DlgBookmark::UpdateOk);
    UpdateOk();
}

void DlgBookmark::ReadControls(BItem& item) const
{
    DlgItemProperty::ReadControls(item);
    // The cast holds because the constructor takes only a BBookmark and OnOk passes the dialog's
    // own item.
    auto& bookmark = static_cast<BBookmark&>(item);
    bookmark.Link(m_Link->text().toStdString());
    bookmark.Description(m_Description->toPlainText().toStdString());
}

bool DlgBookmark::Complete() const
{
    // A link of only spaces counts as empty, as the name does.
    return DlgItemProperty::Complete() && !m_Link->text().trimmed().isEmpty();
}

void DlgBookmark::showEvent(QShowEvent* event)
{
    DlgItemProperty::showEvent(event);
    // Opened from the closing bookmark menu: come to the front with the focus.
    raise();
    activateWindow();
}
