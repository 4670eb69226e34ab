#pragma once

#include "ui/DHtmlDialog.h"

// The about page (template 7016, HTML resource 10002, "About Wrenfold"): the
// library's picture, version and copyright, closed with OK.
class DlgAbout : public ui::DHtmlDialog
{
    Q_OBJECT
public:
    static constexpr int IDD = 7016;
    static constexpr int IDH = 10002;

    explicit DlgAbout(QWidget* parent = nullptr);

    // The page's OK button: closes the dialog with 1.
    long OnButtonOK();

protected:
    void OnDocumentComplete(const QUrl& url) override;
    // "Version: <the library's version>" into the element "version".
    void SetVersion();
};
