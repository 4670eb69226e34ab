/*
 * Implements a modal dialog whose face is an HtmlView filling the whole client area, sized from
 * dialog units in the dialogs' font. Subclasses bind element ids: OnClick connects a page button
 * to a handler, and DDX_DHtml_CheckBox moves a check box state through DoDataExchange.
 * OnInitDialog announces the page, then fills the controls from the members.
 */
#include "ui/DHtmlDialog.h"

#include "foundation/BExceptionBase.h"
#include "ui/DialogUnits.h"
#include "ui/HtmlView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QPushButton>

namespace ui {

DHtmlDialog::DHtmlDialog(int templateId, int htmlId, int widthDlu, int heightDlu, QWidget* parent)
    : ModalDialog(parent)
    , m_TemplateId(templateId)
    , m_HtmlId(htmlId)
    , m_Page(new HtmlView(this))
{
    setObjectName(QString::number(templateId));
    setFont(DialogUnits::DialogFont());
    const DialogUnits units(font());
    // The size is fixed, so the page, given the dialog's rectangle below, is never resized
    // afterwards by this class.
    setFixedSize(units.MapDialogRect(0, 0, widthDlu, heightDlu).size());
    m_Page->setObjectName(QString::number(htmlId));
    m_Page->setGeometry(rect());
    m_Page->LoadResource(htmlId);
    connect(m_Page, &HtmlView::LinkClicked, this, &DHtmlDialog::OnLinkClicked);
}

DHtmlDialog::~DHtmlDialog() = default;

int DHtmlDialog::OnInitDialog()
{
    OnDocumentComplete(QUrl(QStringLiteral("res:/HTML/#%1").arg(m_HtmlId)));
    UpdateData(false);
    return 1;
}

void DHtmlDialog::OnDocumentComplete(const QUrl& /*url*/)
{
}

void DHtmlDialog::DoDataExchange(bool /*saveAndValidate*/)
{
}

void DHtmlDialog::UpdateData(bool saveAndValidate)
{
    DoDataExchange(saveAndValidate);
}

void DHtmlDialog::DDX_DHtml_CheckBox(bool saveAndValidate, const std::string& id, int& value)
{
    auto* box = qobject_cast<QCheckBox*>(m_Page->Control(id));
    // An id with no check box leaves value unchanged in both directions.
    if (box == nullptr)
        return;
    if (saveAndValidate)
        value = box->isChecked() ? 1 : 0;
    else
        box->setChecked(value != 0);
}

void DHtmlDialog::OnClick(const std::string& id, std::function<long()> handler)
{
    auto* button = qobject_cast<QAbstractButton*>(m_Page->Control(id));
    if (button == nullptr)
        return;
    // The connection's context is the dialog, so it ends with it; the handler's return value is
    // ignored, and only BExceptionBase is caught, so other exceptions leave the slot.
    connect(button, &QAbstractButton::clicked, this, [handler = std::move(handler)] {
        try {
            handler();
        } catch (const BExceptionBase& failure) {
            failure.ReportError(0, 0);
        }
    });
}

void DHtmlDialog::SetDefaultButton(const std::string& id)
{
    if (auto* button = qobject_cast<QPushButton*>(m_Page->Control(id)); button != nullptr)
        button->setDefault(true);
}

void DHtmlDialog::SetElementText(const std::string& id, const std::string& text)
{
    m_Page->SetElementText(id, text);
}

void DHtmlDialog::OnLinkClicked(const QUrl& url, const QString& /*target*/)
{
    // Every target, "_blank" included, means a browser window of its own.
    if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https"))
        QDesktopServices::openUrl(url);
}

} // namespace ui
