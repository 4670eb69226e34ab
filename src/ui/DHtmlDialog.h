#pragma once

#include "ui/ModalDialog.h"

#include <QUrl>

#include <functional>
#include <string>

namespace ui {

class HtmlView;

// A modal dialog whose whole face is one of the library's HTML pages (see
// HtmlView): the page's buttons and check boxes are native controls bound to
// their element ids. Each object serves one modal run.
class DHtmlDialog : public ModalDialog
{
    Q_OBJECT
public:
    // Template `templateId` of `widthDlu` x `heightDlu` dialog units in the
    // dialogs' font, showing HTML resource `htmlId`.
    DHtmlDialog(int templateId, int htmlId, int widthDlu, int heightDlu, QWidget* parent = nullptr);
    ~DHtmlDialog() override;

    int TemplateId() const { return m_TemplateId; }
    int HtmlId() const { return m_HtmlId; }
    HtmlView& Page() const { return *m_Page; }

    // Reads the page's controls into the members (true) or the other way
    // round (false), through DoDataExchange.
    void UpdateData(bool saveAndValidate = true);

protected:
    // Called once, when the dialog is first shown: announces the loaded page
    // (OnDocumentComplete) and fills the controls; returns 1.
    int OnInitDialog() override;
    // The page has loaded.
    virtual void OnDocumentComplete(const QUrl& url);
    // Exchanges the members with the page's controls (see DDX_DHtml_CheckBox).
    virtual void DoDataExchange(bool saveAndValidate);

    // Exchanges check box element `id`'s state with `value` (1 checked, 0 not).
    void DDX_DHtml_CheckBox(bool saveAndValidate, const std::string& id, int& value);
    // A click on element `id` (a button of the page) runs `handler`. A failure
    // of the library (BExceptionBase) is shown and the dialog stays open.
    void OnClick(const std::string& id, std::function<long()> handler);
    // Makes button element `id` the dialog's default: Enter clicks it.
    void SetDefaultButton(const std::string& id);
    // Sets the text of element `id`.
    void SetElementText(const std::string& id, const std::string& text);

    // A link of the page: http and https addresses open in the system's
    // browser, never inside the dialog; others are ignored.
    virtual void OnLinkClicked(const QUrl& url, const QString& target);

private:
    int m_TemplateId;
    int m_HtmlId;
    HtmlView* m_Page; // child
};

} // namespace ui
