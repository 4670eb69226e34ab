/*
 * Sets up the about page: OK is bound and made the default, and the version text is written once
 * the page's document is announced.
 */
#include "ui/DlgAbout.h"

#include "foundation/BUtil.h"

DlgAbout::DlgAbout(QWidget* parent)
    : DHtmlDialog(IDD, IDH, 256, 94, parent)
{
    setWindowTitle(QStringLiteral("About Wrenfold"));
    OnClick("ButtonOK", [this] { return OnButtonOK(); });
    SetDefaultButton("ButtonOK");
}

void DlgAbout::OnDocumentComplete(const QUrl& url)
{
    DHtmlDialog::OnDocumentComplete(url);
    SetVersion();
}

void DlgAbout::SetVersion()
{
    SetElementText("version", "Version: " + BUtil::GetLocalVersion());
}

long DlgAbout::OnButtonOK()
{
    done(1);
    return 0;
}
